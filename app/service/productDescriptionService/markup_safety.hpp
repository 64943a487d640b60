#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.hpp"
#include "platform/xml/tokenizer.hpp"

namespace productDescriptionService {

/// What stored product HTML may embed beyond the fixed rules of `checkMarkupSafety`.
struct MarkupPolicy {
  /// Lower-case host names whose https pages an `iframe` may show (shops embed videos); empty:
  /// no iframe at all.
  std::vector<std::string> IframeHosts;
};

/// The policy for the host list of PRODUCT_HTML_IFRAME_HOSTS: entries lower-cased; an entry
/// that is no bare host name (a scheme, a path, a port, user information) is left out and
/// named in `ignored`.
MarkupPolicy markupPolicyFrom(const std::vector<std::string>& hosts,
                              std::vector<std::string>* ignored = nullptr);

/// The safety check of product HTML that the shop shows as it is, for a text that passed
/// `isValidXHTML`. It refuses what lets a browser run script or open another document:
/// `script`, `style`, `object`, `embed`, `applet`, `frame`, `frameset`, `base`, `link`, `meta`,
/// `portal`, `fencedframe`, SVG and MathML; `iframe` unless the policy allows its https host
/// (then without `srcdoc` and without content); event-handler attributes (`on…`); addresses
/// with the `javascript:`, `vbscript:` or `data:` scheme, except `data:` raster images in
/// `img`; `expression()`, bindings, escapes and script addresses in `style` attributes.
/// Element and attribute names compare without regard to ASCII case, and addresses are read
/// the way browsers read them: references decoded, surrounding controls and spaces dropped,
/// tabs and line breaks removed. Because the shop's HTML parser reads the text and not this
/// XML view of it, it also refuses the constructs that HTML ends elsewhere than XML does, so
/// that text of one becomes markup of the other: the raw-text elements (`textarea`, `title`,
/// `xmp`, `noscript`, `noembed`, `noframes`, `plaintext`), comments that HTML closes at once
/// ("<!-->", "<!--->"), and a '>' inside a CDATA section, a processing instruction or a
/// document type declaration. The error's text is the reason and " at byte " its offset.
platform::Status checkMarkupSafety(std::string_view text, const MarkupPolicy& policy);

/// One attribute of a start tag: its name and its value as written between the quotes.
struct TagAttribute {
  std::string_view name;
  std::string_view value;
};

/// The attributes of a start tag that the tokenizer accepted, in their order; views into its
/// text.
std::vector<TagAttribute> tagAttributes(const platform::xml::Token& tag);

/// An attribute value the tokenizer accepted with its references replaced by their characters,
/// as the shop's HTML parser reads it.
std::string decodeReferences(std::string_view value);

}  // namespace productDescriptionService
