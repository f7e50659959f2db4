// Character properties from the generated Unicode 16.0 tables.
#pragma once

#include <string>

namespace tovren {

/// True for exactly the 25 code points with the Unicode White_Space property.
bool is_white_space(char32_t cp);

/// True for controls (Cc), format characters (Cf, the bidirectional controls
/// among them) and the line and paragraph separators (Zl, Zp).
bool is_control_or_format(char32_t cp);

/// True for the marks: General Category Mn, Mc or Me.
bool is_mark(char32_t cp);

/// True for the characters that folding keeps besides whitespace: ASCII letters
/// and digits, and above U+007F whatever is Alphabetic or of category Nd, Nl or No.
bool is_alphanumeric(char32_t cp);

/// True for the Cased property of the default case conversion.
bool is_cased(char32_t cp);

/// True for the Case_Ignorable property of the default case conversion.
bool is_case_ignorable(char32_t cp);

/// The full, language-independent lower-case mapping of `cp` without context
/// (capital sigma gives σ); characters without a mapping give themselves.
std::u32string lower_case_mapping(char32_t cp);

}  // namespace tovren
