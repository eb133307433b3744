#pragma once

// Character classes the XMP readers and writers share.

// The white space XML allows between its parts: no other character counts,
// so a no-break space or a form feed stays content.
inline bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
