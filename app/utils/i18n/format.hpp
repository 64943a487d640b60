#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace i18n {

/// Formats a stored translation text printf-style with text parameters, the way Go's fmt does
/// for string arguments: "%%" is a percent sign; "%v", "%s", "%d" and "%q" print the next
/// parameter unchanged; a verb with no parameter left prints "%!v(MISSING)"; any other verb
/// prints "%!x(string=param)" (or "%!x(MISSING)"); parameters left over are appended as
/// "%!(EXTRA string=a, string=b)"; a "%" with no verb after it prints "%!(NOVERB)". Flags, width
/// and precision between the "%" and the verb are accepted and ignored. Reads only within
/// `format`, whatever its bytes.
std::string formatText(std::string_view format, const std::vector<std::string>& params);

}  // namespace i18n
