-- The languages and the server's own texts (scope "Backend") in English and Polish.
--
-- Load it after schema.sql into the same database (scripts/db.sh does this on every start).
-- Loading it again is harmless:
--   * languages, the scope and the components are inserted only when missing; a row that
--     exists is left as it is, so an operator's changes (a language switched off, another
--     default language, a renamed flag) survive;
--   * texts are the server's own and this file is where they are kept: a text that exists is
--     overwritten with the one below, so a corrected wording reaches every database on the
--     next load. Texts of other scopes, and keys this file does not list, are never touched.
--
-- The server passes every text through a printf-style formatter, so a literal percent sign is
-- written %% here. No text takes parameters.

SET NAMES utf8mb4 COLLATE utf8mb4_unicode_ci;

-- "ON DUPLICATE KEY UPDATE id = id" keeps an existing row unchanged without the INSERT IGNORE
-- habit of turning real errors (a text too long, a NULL) into warnings.
INSERT INTO orvane_language
  (id, created_at, name, iso_code, lang_code, date_format, date_format_short, rtl, is_default, active, flag)
VALUES
  (1, CURRENT_TIMESTAMP(3), 'English', 'en', 'en-US', 'm/d/Y H:i:s', 'm/d/Y', 0, 1, 1, '🇬🇧'),
  (2, CURRENT_TIMESTAMP(3), 'Polski', 'pl', 'pl-PL', 'd.m.Y H:i:s', 'd.m.Y', 0, 0, 1, '🇵🇱')
ON DUPLICATE KEY UPDATE id = id;

-- NOT EXISTS instead of a duplicate-key clause: a refused auto-increment insert would still use
-- up an id on every load.
INSERT INTO orvane_scopes (name)
SELECT 'Backend' FROM DUAL
WHERE NOT EXISTS (SELECT 1 FROM orvane_scopes WHERE name = 'Backend');

INSERT INTO orvane_components (name)
SELECT wanted.name
FROM (SELECT 'be' AS name
      UNION ALL SELECT 'auth'
      UNION ALL SELECT 'error'
      UNION ALL SELECT 'email'
      UNION ALL SELECT 'product_description') AS wanted
WHERE NOT EXISTS (SELECT 1 FROM orvane_components c WHERE c.name = wanted.name);

SET @en = (SELECT id FROM orvane_language WHERE iso_code = 'en' ORDER BY id LIMIT 1);
SET @pl = (SELECT id FROM orvane_language WHERE iso_code = 'pl' ORDER BY id LIMIT 1);
SET @backend = (SELECT id FROM orvane_scopes WHERE name = 'Backend');
SET @be = (SELECT id FROM orvane_components WHERE name = 'be');
SET @auth = (SELECT id FROM orvane_components WHERE name = 'auth');
SET @error = (SELECT id FROM orvane_components WHERE name = 'error');
SET @email = (SELECT id FROM orvane_components WHERE name = 'email');
SET @product_description = (SELECT id FROM orvane_components WHERE name = 'product_description');

-- Envelope and language-service messages (keys without a component prefix).
INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (@en, @backend, @be, 'message_ok', 'Operation completed successfully'),
  (@pl, @backend, @be, 'message_ok', 'Operacja zakończona pomyślnie'),
  (@en, @backend, @be, 'message_nok', 'Operation failed'),
  (@pl, @backend, @be, 'message_nok', 'Operacja nie powiodła się'),
  (@en, @backend, @be, 'translations_loaded', 'Translations loaded'),
  (@pl, @backend, @be, 'translations_loaded', 'Tłumaczenia zostały wczytane'),
  (@en, @backend, @be, 'translations_not_loaded', 'Translations could not be loaded'),
  (@pl, @backend, @be, 'translations_not_loaded', 'Nie udało się wczytać tłumaczeń'),
  (@en, @backend, @be, 'langs_loaded', 'Languages and translations reloaded'),
  (@pl, @backend, @be, 'langs_loaded', 'Języki i tłumaczenia zostały ponownie wczytane'),
  (@en, @backend, @be, 'langs_not_loaded', 'Languages and translations could not be reloaded'),
  (@pl, @backend, @be, 'langs_not_loaded', 'Nie udało się ponownie wczytać języków i tłumaczeń')
ON DUPLICATE KEY UPDATE data = VALUES(data);

-- Success messages of the authentication endpoints.
INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (@en, @backend, @auth, 'auth_registration_successful',
   'Registration successful. Please check your inbox and confirm your email address.'),
  (@pl, @backend, @auth, 'auth_registration_successful',
   'Rejestracja przebiegła pomyślnie. Sprawdź skrzynkę odbiorczą i potwierdź swój adres e-mail.'),
  (@en, @backend, @auth, 'auth_if_account_exists',
   'If an account with this email address exists, we have sent it a link to reset the password.'),
  (@pl, @backend, @auth, 'auth_if_account_exists',
   'Jeśli istnieje konto z tym adresem e-mail, wysłaliśmy na nie link do zresetowania hasła.'),
  (@en, @backend, @auth, 'auth_password_reset_successfully',
   'Your password has been reset. You can now sign in with the new password.'),
  (@pl, @backend, @auth, 'auth_password_reset_successfully',
   'Hasło zostało zresetowane. Możesz teraz zalogować się nowym hasłem.'),
  (@en, @backend, @auth, 'auth_logged_out_successfully', 'You have been signed out.'),
  (@pl, @backend, @auth, 'auth_logged_out_successfully', 'Wylogowano pomyślnie.')
ON DUPLICATE KEY UPDATE data = VALUES(data);

-- What clients read for each domain error.
INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (@en, @backend, @error, 'err_invalid_body', 'The request body is invalid.'),
  (@pl, @backend, @error, 'err_invalid_body', 'Treść żądania jest nieprawidłowa.'),
  (@en, @backend, @error, 'err_invalid_credentials', 'Invalid email address or password.'),
  (@pl, @backend, @error, 'err_invalid_credentials', 'Nieprawidłowy adres e-mail lub hasło.'),
  (@en, @backend, @error, 'err_not_authenticated', 'You are not signed in.'),
  (@pl, @backend, @error, 'err_not_authenticated', 'Musisz się zalogować.'),
  (@en, @backend, @error, 'err_user_not_found', 'User not found.'),
  (@pl, @backend, @error, 'err_user_not_found', 'Nie znaleziono użytkownika.'),
  (@en, @backend, @error, 'err_user_inactive', 'This user account is inactive.'),
  (@pl, @backend, @error, 'err_user_inactive', 'To konto użytkownika jest nieaktywne.'),
  (@en, @backend, @error, 'err_email_not_verified', 'The email address has not been verified yet.'),
  (@pl, @backend, @error, 'err_email_not_verified', 'Adres e-mail nie został jeszcze potwierdzony.'),
  (@en, @backend, @error, 'err_email_exists', 'An account with this email address already exists.'),
  (@pl, @backend, @error, 'err_email_exists', 'Konto z tym adresem e-mail już istnieje.'),
  (@en, @backend, @error, 'err_invalid_token', 'The token is invalid.'),
  (@pl, @backend, @error, 'err_invalid_token', 'Token jest nieprawidłowy.'),
  (@en, @backend, @error, 'err_token_expired', 'The token has expired.'),
  (@pl, @backend, @error, 'err_token_expired', 'Token wygasł.'),
  (@en, @backend, @error, 'err_first_last_name_required', 'First name and last name are required.'),
  (@pl, @backend, @error, 'err_first_last_name_required', 'Imię i nazwisko są wymagane.'),
  (@en, @backend, @error, 'err_email_required', 'The email address is required.'),
  (@pl, @backend, @error, 'err_email_required', 'Adres e-mail jest wymagany.'),
  (@en, @backend, @error, 'err_email_password_required', 'Email address and password are required.'),
  (@pl, @backend, @error, 'err_email_password_required', 'Adres e-mail i hasło są wymagane.'),
  (@en, @backend, @error, 'err_token_required', 'The token is required.'),
  (@pl, @backend, @error, 'err_token_required', 'Token jest wymagany.'),
  (@en, @backend, @error, 'err_refresh_token_required', 'The refresh token is required.'),
  (@pl, @backend, @error, 'err_refresh_token_required', 'Token odświeżania jest wymagany.'),
  (@en, @backend, @error, 'err_invalid_reset_token', 'The password reset link is invalid.'),
  (@pl, @backend, @error, 'err_invalid_reset_token', 'Link do resetowania hasła jest nieprawidłowy.'),
  (@en, @backend, @error, 'err_reset_token_expired', 'The password reset link has expired.'),
  (@pl, @backend, @error, 'err_reset_token_expired', 'Link do resetowania hasła wygasł.'),
  (@en, @backend, @error, 'err_passwords_do_not_match', 'The passwords do not match.'),
  (@pl, @backend, @error, 'err_passwords_do_not_match', 'Hasła nie są zgodne.'),
  (@en, @backend, @error, 'err_invalid_password',
   'The password must be at least 10 characters long and contain at least one lowercase letter, one uppercase letter and one digit.'),
  (@pl, @backend, @error, 'err_invalid_password',
   'Hasło musi mieć co najmniej 10 znaków i zawierać co najmniej jedną małą literę, jedną wielką literę i jedną cyfrę.'),
  (@en, @backend, @error, 'err_token_password_required', 'Token and password are required.'),
  (@pl, @backend, @error, 'err_token_password_required', 'Token i hasło są wymagane.'),
  (@en, @backend, @error, 'err_invalid_verification_token', 'The verification link is invalid.'),
  (@pl, @backend, @error, 'err_invalid_verification_token', 'Link weryfikacyjny jest nieprawidłowy.'),
  (@en, @backend, @error, 'err_verification_token_expired', 'The verification link has expired.'),
  (@pl, @backend, @error, 'err_verification_token_expired', 'Link weryfikacyjny wygasł.'),
  (@en, @backend, @error, 'err_bad_attribute', 'A request parameter has an invalid value.'),
  (@pl, @backend, @error, 'err_bad_attribute', 'Parametr żądania ma nieprawidłową wartość.'),
  (@en, @backend, @error, 'err_bad_field', 'This field cannot be updated.'),
  (@pl, @backend, @error, 'err_bad_field', 'Tego pola nie można zmienić.'),
  (@en, @backend, @error, 'err_invalid_html', 'The text is not valid HTML.'),
  (@pl, @backend, @error, 'err_invalid_html', 'Tekst nie jest poprawnym kodem HTML.'),
  (@en, @backend, @error, 'err_openai_response_fail', 'The OpenAI translation service returned an error. Please try again later.'),
  (@pl, @backend, @error, 'err_openai_response_fail', 'Usługa tłumaczeń OpenAI zwróciła błąd. Spróbuj ponownie później.'),
  (@en, @backend, @error, 'err_openai_bad_output', 'The OpenAI translation service returned an answer in an unexpected format.'),
  (@pl, @backend, @error, 'err_openai_bad_output', 'Usługa tłumaczeń OpenAI zwróciła odpowiedź w nieoczekiwanym formacie.'),
  (@en, @backend, @error, 'err_internal_server_error', 'Internal server error. Please try again later.'),
  (@pl, @backend, @error, 'err_internal_server_error', 'Wewnętrzny błąd serwera. Spróbuj ponownie później.')
ON DUPLICATE KEY UPDATE data = VALUES(data);

-- Sentences of the verification and password-reset mails; the administrator notice uses only
-- its page title from here.
INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (@en, @backend, @email, 'email_verification_subject', 'Confirm your email address'),
  (@pl, @backend, @email, 'email_verification_subject', 'Potwierdź swój adres e-mail'),
  (@en, @backend, @email, 'email_verification_title', 'Email address confirmation'),
  (@pl, @backend, @email, 'email_verification_title', 'Potwierdzenie adresu e-mail'),
  (@en, @backend, @email, 'email_greeting', 'Hello,'),
  (@pl, @backend, @email, 'email_greeting', 'Dzień dobry,'),
  (@en, @backend, @email, 'email_verification_message1',
   'Thank you for signing up. Please confirm your email address by clicking the button below.'),
  (@pl, @backend, @email, 'email_verification_message1',
   'Dziękujemy za rejestrację. Potwierdź swój adres e-mail, klikając poniższy przycisk.'),
  (@en, @backend, @email, 'email_verify_button', 'Confirm email address'),
  (@pl, @backend, @email, 'email_verify_button', 'Potwierdź adres e-mail'),
  (@en, @backend, @email, 'email_password_reset_subject', 'Reset your password'),
  (@pl, @backend, @email, 'email_password_reset_subject', 'Zresetuj swoje hasło'),
  (@en, @backend, @email, 'email_password_reset_title', 'Password reset'),
  (@pl, @backend, @email, 'email_password_reset_title', 'Resetowanie hasła'),
  (@en, @backend, @email, 'email_password_reset_message1',
   'We received a request to reset the password of your account. Click the button below to choose a new password.'),
  (@pl, @backend, @email, 'email_password_reset_message1',
   'Otrzymaliśmy prośbę o zresetowanie hasła do Twojego konta. Kliknij poniższy przycisk, aby ustawić nowe hasło.'),
  (@en, @backend, @email, 'email_reset_button', 'Reset password'),
  (@pl, @backend, @email, 'email_reset_button', 'Zresetuj hasło'),
  (@en, @backend, @email, 'email_or_copy', 'If the button does not work, copy this link into your browser:'),
  (@pl, @backend, @email, 'email_or_copy', 'Jeśli przycisk nie działa, skopiuj ten link do przeglądarki:'),
  (@en, @backend, @email, 'email_verification_note', 'The link is valid for 24 hours.'),
  (@pl, @backend, @email, 'email_verification_note', 'Link jest ważny przez 24 godziny.'),
  (@en, @backend, @email, 'email_ignore',
   'If you did not create an account, you can safely ignore this message.'),
  (@pl, @backend, @email, 'email_ignore',
   'Jeśli konto nie zostało założone przez Ciebie, możesz bezpiecznie zignorować tę wiadomość.'),
  (@en, @backend, @email, 'email_warning_title', 'Important:'),
  (@pl, @backend, @email, 'email_warning_title', 'Ważne:'),
  (@en, @backend, @email, 'email_password_reset_warning',
   'The link is valid for 1 hour and can be used only once.'),
  (@pl, @backend, @email, 'email_password_reset_warning',
   'Link jest ważny przez 1 godzinę i można go użyć tylko raz.'),
  (@en, @backend, @email, 'email_ignore_reset',
   'If you did not ask for a password reset, ignore this message: your password stays unchanged.'),
  (@pl, @backend, @email, 'email_ignore_reset',
   'Jeśli prośba o zresetowanie hasła nie pochodzi od Ciebie, zignoruj tę wiadomość – Twoje hasło pozostanie bez zmian.'),
  (@en, @backend, @email, 'email_footer', 'This message was sent automatically; please do not reply to it.'),
  (@pl, @backend, @email, 'email_footer', 'Ta wiadomość została wysłana automatycznie – prosimy na nią nie odpowiadać.'),
  (@en, @backend, @email, 'email_admin_notification_title', 'New user registration'),
  (@pl, @backend, @email, 'email_admin_notification_title', 'Rejestracja nowego użytkownika')
ON DUPLICATE KEY UPDATE data = VALUES(data);

-- Product description endpoints.
INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (@en, @backend, @product_description, 'successfully_updated_fields', 'The fields have been updated.'),
  (@pl, @backend, @product_description, 'successfully_updated_fields', 'Pola zostały zaktualizowane.')
ON DUPLICATE KEY UPDATE data = VALUES(data);
