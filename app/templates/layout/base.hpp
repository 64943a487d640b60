#pragma once

#include <string>
#include <string_view>

/// The page layout shared by every mail, and the escaping its templates rely on.
namespace layout {

/// What a link target with a disallowed scheme is replaced by: a target that goes nowhere.
inline constexpr std::string_view kInertURL = "about:invalid#unsafe-link";

/// `text` made safe as HTML text or attribute value: & ' < > " become &amp; &#39; &lt; &gt; &#34;.
std::string htmlEscape(std::string_view text);

/// `url` made safe as an `href` value, already HTML-escaped. Text before the first colon is a
/// scheme unless it holds a slash; a scheme other than http, https, mailto, tel, ftp or ftps (in
/// any case) turns the whole link into `kInertURL`, so "javascript:" and "data:" links cannot run.
std::string safeURL(std::string_view url);

/// The whole HTML document: head with the escaped `title` and the mail style sheet, then the
/// body holding `bodyContent`, which is markup and inserted unchanged.
std::string Base(std::string_view title, std::string_view bodyContent);

/// The frame every mail shares inside the body: container, wrapper, a header with the escaped
/// `heading`, then `bodyMarkup` and a footer paragraph holding `footerMarkup`, both unchanged.
std::string Frame(std::string_view heading, std::string_view bodyMarkup,
                  std::string_view footerMarkup);

/// The centred call-to-action button: a link to `href` (through `safeURL`) with escaped `text`.
std::string Button(std::string_view href, std::string_view text);

/// A paragraph holding escaped `text`.
std::string Paragraph(std::string_view text);

/// The copyright notice that opens every footer, as markup.
inline constexpr std::string_view kCopyright = "&copy; 2026 Brevando.";

}  // namespace layout
