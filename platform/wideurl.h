// The system's URL canonicaliser (browser mode) run over the wide form of a
// narrow URL: for the toolkit's URL parser, when the narrow canonicaliser
// hands back a cut text (see AfxParseURL).
#pragma once

// The canonical form of the URL (narrow text in the system code page), taken
// to wide text, canonicalised there and taken back, whole: a zero-terminated
// text on the heap, which the caller frees with delete[]. NULL when the
// system refuses the URL or memory runs out.
char* CanonicalizeUrlAsWideText(const char* pszUrl);
