// XMP sidecars: a metadata template (an XMP file whose values are macros)
// merged with Camera Raw or Lightroom develop settings, expanded in XML mode
// for one image and written beside its copy.
#pragma once

#include "share/FVP/xmp/sidecar_text.h"  // find_initial_string

// The message of a metadata template that is not one well-formed XML
// document: no sidecar can be made from it.
inline constexpr const char* kTemplateNotWellFormed = "metadata template is not well-formed XML";
// The message of a metadata template path that names a folder, a pipe or a
// device: nothing is read from it.
inline constexpr const char* kTemplateNotRegular = "metadata template is not a regular file";
// The same for the develop-settings path.
inline constexpr const char* kSettingsNotRegular = "Camera Raw/Develop settings file is not a regular file";
// The message of a sidecar whose expansion for one image (the values of its
// macros) is not well-formed XML: it is not written.
inline constexpr const char* kSidecarNotWellFormed = "sidecar would not be well-formed XML";

// Builds the sidecar `path_new_sidecar` from the template and the settings
// file (either may be null or empty). `made` is false when neither is named;
// nothing is written then and the result is true. On failure `msg` receives a
// constant text, the failure is traced and reported, and the result is false.
bool sidecar_copy(const char* path_template, const char* path_new_sidecar,
                  const char* path_CRDefaults, const char** msg, const char* cur_filename,
                  const char* cur_datetime, const char* cur_sequence, const char* cur_path,
                  bool* made, const char* cur_relPath);

// The develop-settings block of a Camera Raw ".xmp" settings file or a
// Lightroom ".lrtemplate" preset: one rdf:Description in the Camera Raw
// settings namespace, preceded by a comment; "" for no file. The block stays
// owned by a process-wide cache (the last path read) until the next call with
// another path. Null with `msg` set on failure.
const char* get_rdf_crs(const char* path_CRDefaults, const char** msg);

// Forgets the cached settings and the cached template (tests).
void sidecarResetCache();
// Forgets the cached template only.
void sidecarResetTemplateCache();
