/*
 * Lists the hosts whose expected result in the conformance data differs from what ICU 72 gives.
 * Each row ties a host to the code point behind the difference and to one of six shared reasons.
 * There are two tables, one per data set, and a row belongs in the table of the set its host comes
 * from. Everything is a compile-time constant, and the views point to string literals, which live
 * as long as the program.
 */
#pragma once

#include <string_view>

// Host cases of the conformance data that ICU 72 cannot pass. The data follows the IDNA mapping
// table of Unicode 16.0 and later; ICU 72 carries that of Unicode 15.0. The WebKitGTK this program
// runs on links the same ICU 72, so answering as ICU does keeps our URL decisions in step with
// the engine that loads the pages, which matters more than matching a newer table.
namespace quorbit::url::testing {

struct KnownDifference {
  // The escapes are stored in the compiler's ordinary literal encoding, which has to be UTF-8 for
  // the bytes to equal those of a UTF-8 data file.
  std::string_view input;  // the host as written in the data file
  char32_t code_point;     // the code point that Unicode 15.0 and 16.0 treat differently
  std::string_view reason;
};

inline constexpr std::string_view kGeorgianCapital =
    "Unicode 16.0 maps the Georgian capitals U+10A0..U+10CD to their small letters; "
    "ICU 72 disallows them, so the host fails";
inline constexpr std::string_view kCapitalSharpS =
    "Unicode 16.0 maps U+1E9E LATIN CAPITAL LETTER SHARP S to U+00DF; ICU 72 maps it to \"ss\"";
// The small letters are U+04CF, U+214E and U+2184, in that order.
inline constexpr std::string_view kNewLowerCaseMapping =
    "Unicode 16.0 maps this capital (U+04C0, U+2132, U+2183) to its small letter; ICU 72 "
    "disallows it, so the host fails";
inline constexpr std::string_view kCjkCompatibilityMapping =
    "Unicode 16.0 maps this CJK compatibility ideograph to its unified ideograph; ICU 72 "
    "disallows it, so the host fails";
inline constexpr std::string_view kNewlyIgnored =
    "Unicode 16.0 ignores this default-ignorable code point (U+115F, U+1160, U+17B4, U+180E, "
    "U+206B, U+FFA0, U+1D175); ICU 72 disallows it, so the host fails";
// The Extension J block runs from U+323B0 to U+3347F and takes in both code points used below,
// U+32931 and U+32B9A. The cause is a missing assignment, not a changed mapping.
inline constexpr std::string_view kUnicode17CodePoint =
    "a CJK Extension J ideograph, assigned in Unicode 17.0 and unassigned in ICU 72, so the host "
    "fails";

inline constexpr KnownDifference kToAsciiDifferences[] = {
    {"look\u180Eout.net", 0x180E, kNewlyIgnored},
    {"look\u206Bout.net", 0x206B, kNewlyIgnored},
    {"\u04C0.com", 0x04C0, kNewLowerCaseMapping},
    {"\U0002F868.com", 0x2F868, kCjkCompatibilityMapping},
    {"\u2183.com", 0x2183, kNewLowerCaseMapping},
    {"\u1E9E.com", 0x1E9E, kCapitalSharpS},
    {"\u1E9E.foo.com", 0x1E9E, kCapitalSharpS},
};

inline constexpr KnownDifference kIdnaTestV2Differences[] = {
    {"FA\u1E9E.de", 0x1E9E, kCapitalSharpS},
    {"FA\u1E9E.DE", 0x1E9E, kCapitalSharpS},
    {"\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF", 0x2F868, kCjkCompatibilityMapping},
    {"=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0", 0x10A0, kGeorgianCapital},
    {"\u2260\u1899\u226F.\uC1A3-\u1874\u10A0", 0x10A0, kGeorgianCapital},
    {"\U0001E925\U000E016E\uFF0E\u1844\u10AE", 0x10AE, kGeorgianCapital},
    {"\U0001E925\U000E016E.\u1844\u10AE", 0x10AE, kGeorgianCapital},
    {"\U0001E903\U000E016E.\u1844\u10AE", 0x10AE, kGeorgianCapital},
    {"\U0001E903.\u1844\u10AE", 0x10AE, kGeorgianCapital},
    {"\U0001E903\U000E016E\uFF0E\u1844\u10AE", 0x10AE, kGeorgianCapital},
    {"\U0001E925.\u1844\u10AE", 0x10AE, kGeorgianCapital},
    {"\u00DF\uFF61\U000102F3\u10AC\u0FB8", 0x10AC, kGeorgianCapital},
    {"\u00DF\u3002\U000102F3\u10AC\u0FB8", 0x10AC, kGeorgianCapital},
    {"SS\u3002\U000102F3\u10AC\u0FB8", 0x10AC, kGeorgianCapital},
    {"Ss\u3002\U000102F3\u10AC\u0FB8", 0x10AC, kGeorgianCapital},
    {"SS.\U000102F3\u10AC\u0FB8", 0x10AC, kGeorgianCapital},
    {"Ss.\U000102F3\u10AC\u0FB8", 0x10AC, kGeorgianCapital},
    {"SS\uFF61\U000102F3\u10AC\u0FB8", 0x10AC, kGeorgianCapital},
    {"Ss\uFF61\U000102F3\u10AC\u0FB8", 0x10AC, kGeorgianCapital},
    {"\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A", 0x10BA, kGeorgianCapital},
    {"\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A", 0x10BA, kGeorgianCapital},
    {"\u10BA\U000102F8.5\uD7F6\u103A", 0x10BA, kGeorgianCapital},
    {"\uA846\u3002\u2183\u0FB5\uB1AE-", 0x2183, kNewLowerCaseMapping},
    {"\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-", 0x2183, kNewLowerCaseMapping},
    {"\u2132\u17D2.=\u0338", 0x2132, kNewLowerCaseMapping},
    {"\u2132\u17D2.\u2260", 0x2132, kNewLowerCaseMapping},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235", 0x04C0, kNewLowerCaseMapping},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC", 0x04C0, kNewLowerCaseMapping},
    {"\uA9D0\u04C0\u1BAA\u08F6.\uB235", 0x04C0, kNewLowerCaseMapping},
    {"\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC", 0x04C0, kNewLowerCaseMapping},
    {"\u3002\u3002\u10A3\u226F", 0x10A3, kGeorgianCapital},
    {"\u3002\u3002\u10A3>\u0338", 0x10A3, kGeorgianCapital},
    {"\u06B9\uFF0E\u1873\u115F", 0x115F, kNewlyIgnored},
    {"\u06B9.\u1873\u115F", 0x115F, kNewlyIgnored},
    {"SS\uAAF6\u18A5.\u22B6\u10C1\u10B6", 0x10C1, kGeorgianCapital},
    {"Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16", 0x10C1, kGeorgianCapital},
    {"\u10BA.\u03A3", 0x10BA, kGeorgianCapital},
    {"\u10BA.\u03C2", 0x10BA, kGeorgianCapital},
    {"\u10BA.\u03C3", 0x10BA, kGeorgianCapital},
    {"\u10A1\u755D.<\u0338", 0x10A1, kGeorgianCapital},
    {"\u10A1\u755D.\u226E", 0x10A1, kGeorgianCapital},
    {"\U0001F57C\uFF0E\uFFA0", 0xFFA0, kNewlyIgnored},
    {"\U0001F57C.\u1160", 0x1160, kNewlyIgnored},
    {"\u03C2\u10C5\u3002\u075A", 0x10C5, kGeorgianCapital},
    {"\u03A3\u10C5\u3002\u075A", 0x10C5, kGeorgianCapital},
    {"\u03A3\u10C5.\u075A", 0x10C5, kGeorgianCapital},
    {"\U00010A57.\u10A9\u10B5", 0x10A9, kGeorgianCapital},
    {"\U00010A57.\u10A9\u2D15", 0x10A9, kGeorgianCapital},
    {"\U0003293120.\u97F3.\uA8661.", 0x32931, kUnicode17CodePoint},
    {"\u10B5\u3002\u06F0\u226E\u00DF\u0745", 0x10B5, kGeorgianCapital},
    {"\u10B5\u3002\u06F0<\u0338\u00DF\u0745", 0x10B5, kGeorgianCapital},
    {"\u10B5\u3002\u06F0\u226ESS\u0745", 0x10B5, kGeorgianCapital},
    {"\u10B5\u3002\u06F0<\u0338SS\u0745", 0x10B5, kGeorgianCapital},
    {"\u10B5\u3002\u06F0\u226ESs\u0745", 0x10B5, kGeorgianCapital},
    {"\u10B5\u3002\u06F0<\u0338Ss\u0745", 0x10B5, kGeorgianCapital},
    {"\u10B5.\u06F0<\u0338SS\u0745", 0x10B5, kGeorgianCapital},
    {"\u10B5.\u06F0\u226ESS\u0745", 0x10B5, kGeorgianCapital},
    {"\u10B5.\u06F0\u226ESs\u0745", 0x10B5, kGeorgianCapital},
    {"\u10B5.\u06F0<\u0338Ss\u0745", 0x10B5, kGeorgianCapital},
    {"\U00032B9A9\uA369\u17D3.ss", 0x32B9A, kUnicode17CodePoint},
    {"\U00032B9A9\uA369\u17D3.SS", 0x32B9A, kUnicode17CodePoint},
    {"\u10B6\u0366.", 0x10B6, kGeorgianCapital},
    {"\u08BB.\u10A3\U0001E012", 0x10A3, kGeorgianCapital},
    {"\u650C\uABED.\u1896-\u10B8", 0x10B8, kGeorgianCapital},
    {"\U0001F0B4\u10AB.\u226E", 0x10AB, kGeorgianCapital},
    {"\U0001F0B4\u10AB.<\u0338", 0x10AB, kGeorgianCapital},
    {"\U0001D175\u30029\U0001E008\u4B3A1.", 0x1D175, kNewlyIgnored},
    {"\u17B4.\uCB87-", 0x17B4, kNewlyIgnored},
    {"\u17B4.\u110D\u1170\u11AE-", 0x17B4, kNewlyIgnored},
    {"\u10C1\u10B16\u0318\u3002\u00DF\u1B03", 0x10C1, kGeorgianCapital},
    {"\u10C1\u10B16\u0318\u3002SS\u1B03", 0x10C1, kGeorgianCapital},
    {"\u10C1\u2D116\u0318\u3002Ss\u1B03", 0x10C1, kGeorgianCapital},
    {"\u10C1\u10B16\u0318.SS\u1B03", 0x10C1, kGeorgianCapital},
    {"\u10C1\u2D116\u0318.Ss\u1B03", 0x10C1, kGeorgianCapital},
};

}  // namespace quorbit::url::testing
