// Puts the sidecar writer and the XMP-into-JPEG merge into the ingestion
// engine's steps. Called once at start-up, before any ingestion.
#pragma once

void installSidecarIngestionSteps();
