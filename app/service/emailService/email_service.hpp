#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/config/config.hpp"
#include "app/service/emailService/outbox.hpp"
#include "app/service/langsService/lang_service.hpp"
#include "platform/core/error.hpp"

namespace emailService {

/// What every send reports while mail is switched off.
inline const platform::Error ErrEmailDisabled = platform::Error::make("email service is disabled");
/// What every send reports when the service was made without an outbox.
inline const platform::Error ErrNoOutbox = platform::Error::make("no mail outbox");

/// How one delivery may be limited and cut short.
struct DeliveryControl {
  /// The whole SMTP exchange; zero: only the limits of each step.
  std::chrono::milliseconds Limit{0};
  /// See `platform::smtp::Settings::cancelFd`.
  int CancelFd = -1;
};

/// The system's transactional mails: renders them and queues them in the outbox, from which the
/// outbox's senders deliver them over SMTP, one connection per mail. Holds the `Email` section
/// of the configuration, the outbox and the language service whose texts the mails are written
/// in; all three belong to the server.
class EmailService final {
 public:
  /// Without an outbox the service renders and delivers, but every send fails with `ErrNoOutbox`.
  EmailService(const config::EmailConfig& cfg, Outbox* outbox,
               const langsService::LangService& langs)
      : cfg_(&cfg), outbox_(outbox), langs_(&langs) {}

  [[nodiscard]] const config::EmailConfig& settings() const { return *cfg_; }

  /// Wraps `htmlBody` in a minimal MIME message and queues it for `to`; returns once the mail is
  /// stored, before it is sent. A mail that cannot be queued is logged with its recipient.
  platform::Status SendEmail(const std::string& to, const std::string& subject,
                             const std::string& htmlBody) const;

  /// The message `SendEmail` queues: From, To, Subject, MIME-Version and Content-Type, then
  /// `htmlBody` folded with `foldHtmlLines`.
  [[nodiscard]] std::string renderMessage(const std::string& to, const std::string& subject,
                                          const std::string& htmlBody) const;

  /// Hands `mail` to the configured SMTP server in one exchange; blocks the calling thread.
  platform::Status deliver(const OutboxMail& mail, const DeliveryControl& control = {}) const;

  /// The address-verification mail with the link "<baseURL>/<lang>/verify-email?token=<token>".
  platform::Status SendVerificationEmail(const std::string& to, const std::string& token,
                                         const std::string& baseURL, const std::string& lang) const;
  /// The password-reset mail with the link "<baseURL>/<lang>/reset-password?token=<token>".
  platform::Status SendPasswordResetEmail(const std::string& to, const std::string& token,
                                          const std::string& baseURL,
                                          const std::string& lang) const;
  /// The notice to the administrator that a user finished registering; nothing when no
  /// administrator address is configured.
  platform::Status SendNewUserAdminNotification(const std::string& userEmail,
                                                const std::string& userName,
                                                const std::string& baseURL) const;

  /// The verification mail's HTML document.
  [[nodiscard]] std::string verificationEmailTemplate(const std::string& link,
                                                      std::uint64_t langID) const;
  /// The password-reset mail's HTML document.
  [[nodiscard]] std::string passwordResetEmailTemplate(const std::string& link,
                                                       std::uint64_t langID) const;
  /// The administrator notice's HTML document.
  [[nodiscard]] std::string newUserAdminNotificationTemplate(const std::string& userEmail,
                                                             const std::string& userName,
                                                             const std::string& baseURL) const;

 private:
  const config::EmailConfig* cfg_;
  Outbox* outbox_;
  const langsService::LangService* langs_;
};

/// `html` with line breaks added where they change nothing for HTML (between two tags, or in
/// place of a blank outside tags) once a line passes 200 octets, so that no mail line exceeds
/// the 998 octets SMTP servers accept. The mail documents have no white space between their
/// elements and would otherwise be one long line.
std::string foldHtmlLines(std::string_view html);

/// The id of the language with this ISO code ("en" when empty); 1 when there is none.
std::uint64_t getLangID(const langsService::LangService& langs, const std::string& isoCode);

}  // namespace emailService
