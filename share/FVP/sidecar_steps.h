// Puts the sidecar writer and the XMP-into-JPEG merge into the ingestion
// engine's steps (the engine's own defaults do the same; tests that replace
// the steps use this to put them back).
#pragma once

void installSidecarIngestionSteps();
