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
  (@pl, @backend, @auth, 'auth_logged_out_successfully', 'Wylogowano pomyślnie.'),
  (@en, @backend, @auth, 'auth_logged_out_everywhere', 'You have been signed out on every device.'),
  (@pl, @backend, @auth, 'auth_logged_out_everywhere', 'Wylogowano na wszystkich urządzeniach.'),
  (@en, @backend, @auth, 'auth_verification_resent',
   'If an unconfirmed account with this email address exists, we have sent it a new confirmation link.'),
  (@pl, @backend, @auth, 'auth_verification_resent',
   'Jeśli istnieje niepotwierdzone konto z tym adresem e-mail, wysłaliśmy na nie nowy link potwierdzający.')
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
  (@en, @backend, @error, 'err_row_changed', 'Someone else changed these texts after you opened them. Nothing was saved; compare and save again.'),
  (@pl, @backend, @error, 'err_row_changed', 'Ktoś inny zmienił te teksty po ich otwarciu. Nic nie zapisano; porównaj je i zapisz ponownie.'),
  (@en, @backend, @error, 'err_openai_response_fail', 'The OpenAI translation service returned an error. Please try again later.'),
  (@pl, @backend, @error, 'err_openai_response_fail', 'Usługa tłumaczeń OpenAI zwróciła błąd. Spróbuj ponownie później.'),
  (@en, @backend, @error, 'err_openai_bad_output', 'The OpenAI translation service returned an answer in an unexpected format.'),
  (@pl, @backend, @error, 'err_openai_bad_output', 'Usługa tłumaczeń OpenAI zwróciła odpowiedź w nieoczekiwanym formacie.'),
  (@en, @backend, @error, 'err_account_not_approved', 'Your account is waiting for an administrator to approve it. You can edit the shop once it is approved.'),
  (@pl, @backend, @error, 'err_account_not_approved', 'Twoje konto czeka na zatwierdzenie przez administratora. Po zatwierdzeniu możesz edytować sklep.'),
  (@en, @backend, @error, 'err_forbidden', 'Only administrators may do this.'),
  (@pl, @backend, @error, 'err_forbidden', 'Tylko administratorzy mogą to zrobić.'),
  (@en, @backend, @error, 'err_too_many_attempts', 'Too many failed sign-in attempts. Please wait a moment and try again.'),
  (@pl, @backend, @error, 'err_too_many_attempts', 'Zbyt wiele nieudanych prób logowania. Odczekaj chwilę i spróbuj ponownie.'),
  (@en, @backend, @error, 'err_account_not_found', 'There is no such account.'),
  (@pl, @backend, @error, 'err_account_not_found', 'Takie konto nie istnieje.'),
  (@en, @backend, @error, 'err_own_account', 'You cannot deactivate your own account or change your own role; ask another administrator.'),
  (@pl, @backend, @error, 'err_own_account', 'Nie możesz dezaktywować własnego konta ani zmienić własnej roli; poproś innego administratora.'),
  (@en, @backend, @error, 'err_already_verified', 'This email address is already confirmed.'),
  (@pl, @backend, @error, 'err_already_verified', 'Ten adres e-mail jest już potwierdzony.'),
  (@en, @backend, @error, 'err_too_many_translations', 'You already have as many machine translations running as allowed. Please wait until one of them has finished.'),
  (@pl, @backend, @error, 'err_too_many_translations', 'Masz już uruchomioną dozwoloną liczbę tłumaczeń maszynowych. Poczekaj, aż któreś z nich się zakończy.'),
  (@en, @backend, @error, 'err_job_same_language', 'A target language is the same as the source language.'),
  (@pl, @backend, @error, 'err_job_same_language', 'Język docelowy jest taki sam jak język źródłowy.'),
  (@en, @backend, @error, 'err_job_unknown_language', 'One of the languages does not exist or is not active.'),
  (@pl, @backend, @error, 'err_job_unknown_language', 'Jeden z języków nie istnieje lub jest nieaktywny.'),
  (@en, @backend, @error, 'err_job_empty_selection', 'The job selects no products. Choose products or a search that finds some.'),
  (@pl, @backend, @error, 'err_job_empty_selection', 'Zadanie nie obejmuje żadnych produktów. Wybierz produkty lub wyszukiwanie, które je znajdzie.'),
  (@en, @backend, @error, 'err_job_unknown_product', 'One of the products has no text in the source language of this shop.'),
  (@pl, @backend, @error, 'err_job_unknown_product', 'Jeden z produktów nie ma tekstu w języku źródłowym tego sklepu.'),
  (@en, @backend, @error, 'err_job_too_large', 'The job is too large: at most 20 target languages and 10,000 products.'),
  (@pl, @backend, @error, 'err_job_too_large', 'Zadanie jest za duże: najwyżej 20 języków docelowych i 10 000 produktów.'),
  (@en, @backend, @error, 'err_job_not_found', 'There is no such translation job.'),
  (@pl, @backend, @error, 'err_job_not_found', 'Takie zadanie tłumaczenia nie istnieje.'),
  (@en, @backend, @error, 'err_job_state', 'The translation job is in a state that does not allow this.'),
  (@pl, @backend, @error, 'err_job_state', 'Stan zadania tłumaczenia na to nie pozwala.'),
  (@en, @backend, @error, 'err_internal_server_error', 'Internal server error. Please try again later.'),
  (@pl, @backend, @error, 'err_internal_server_error', 'Wewnętrzny błąd serwera. Spróbuj ponownie później.'),
  (@en, @backend, @error, 'err_cross_site_request',
   'This request came from another site and was refused. Open the back office itself and try again.'),
  (@pl, @backend, @error, 'err_cross_site_request',
   'To żądanie przyszło z innej witryny i zostało odrzucone. Otwórz panel bezpośrednio i spróbuj ponownie.'),
  (@en, @backend, @error, 'err_too_many_requests', 'Too many requests. Please wait a moment and try again.'),
  (@pl, @backend, @error, 'err_too_many_requests', 'Zbyt wiele żądań. Odczekaj chwilę i spróbuj ponownie.')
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

-- =============================================================================================
-- The back-office front end's texts (scope "Frontend"), in English and Polish: every label,
-- message and button it shows. It reads them through GET /api/v1/translations?scope=Frontend and
-- shows them exactly as stored: they do not pass the server's formatter, and {name} marks a
-- value the front end fills in. Loading again works as for the server's texts above.
-- =============================================================================================

INSERT INTO orvane_scopes (name)
SELECT 'Frontend' FROM DUAL
WHERE NOT EXISTS (SELECT 1 FROM orvane_scopes WHERE name = 'Frontend');

-- Component names are shared by all scopes; "auth" is the server's own component row.
INSERT INTO orvane_components (name)
SELECT wanted.name
FROM (SELECT 'common' AS name
      UNION ALL SELECT 'auth'
      UNION ALL SELECT 'products'
      UNION ALL SELECT 'editor'
      UNION ALL SELECT 'translate'
      UNION ALL SELECT 'fields'
      UNION ALL SELECT 'admin') AS wanted
WHERE NOT EXISTS (SELECT 1 FROM orvane_components c WHERE c.name = wanted.name);

SET @frontend = (SELECT id FROM orvane_scopes WHERE name = 'Frontend');
SET @fe_common = (SELECT id FROM orvane_components WHERE name = 'common');
SET @fe_auth = (SELECT id FROM orvane_components WHERE name = 'auth');
SET @fe_products = (SELECT id FROM orvane_components WHERE name = 'products');
SET @fe_editor = (SELECT id FROM orvane_components WHERE name = 'editor');
SET @fe_translate = (SELECT id FROM orvane_components WHERE name = 'translate');
SET @fe_fields = (SELECT id FROM orvane_components WHERE name = 'fields');
SET @fe_admin = (SELECT id FROM orvane_components WHERE name = 'admin');

-- Page frame, footer and messages shared by every page.
INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (@en, @frontend, @fe_common, 'built', 'built {date}'),
  (@pl, @frontend, @fe_common, 'built', 'zbudowano {date}'),
  (@en, @frontend, @fe_common, 'commit', 'commit {commit}'),
  (@pl, @frontend, @fe_common, 'commit', 'rewizja {commit}'),
  (@en, @frontend, @fe_common, 'language', 'Language'),
  (@pl, @frontend, @fe_common, 'language', 'Język'),
  (@en, @frontend, @fe_common, 'leave_unsaved', 'You have unsaved changes. Leave this page and lose them?'),
  (@pl, @frontend, @fe_common, 'leave_unsaved', 'Masz niezapisane zmiany. Opuścić tę stronę i je utracić?'),
  (@en, @frontend, @fe_common, 'loading', 'Loading…'),
  (@pl, @frontend, @fe_common, 'loading', 'Wczytywanie…'),
  (@en, @frontend, @fe_common, 'main_navigation', 'Main navigation'),
  (@pl, @frontend, @fe_common, 'main_navigation', 'Nawigacja główna'),
  (@en, @frontend, @fe_common, 'network_error',
   'The server cannot be reached. Check your connection and try again.'),
  (@pl, @frontend, @fe_common, 'network_error',
   'Nie można połączyć się z serwerem. Sprawdź połączenie i spróbuj ponownie.'),
  (@en, @frontend, @fe_common, 'not_found_text', 'There is no page at this address.'),
  (@pl, @frontend, @fe_common, 'not_found_text', 'Pod tym adresem nie ma żadnej strony.'),
  (@en, @frontend, @fe_common, 'not_found_title', 'Page not found'),
  (@pl, @frontend, @fe_common, 'not_found_title', 'Nie znaleziono strony'),
  (@en, @frontend, @fe_common, 'signed_in_as', 'Signed in as {name}'),
  (@pl, @frontend, @fe_common, 'signed_in_as', 'Zalogowano jako {name}'),
  (@en, @frontend, @fe_common, 'skip_to_content', 'Skip to main content'),
  (@pl, @frontend, @fe_common, 'skip_to_content', 'Przejdź do treści głównej'),
  (@en, @frontend, @fe_common, 'tagline', 'Back office'),
  (@pl, @frontend, @fe_common, 'tagline', 'Panel administracyjny'),
  (@en, @frontend, @fe_common, 'to_start', 'Go to the start page'),
  (@pl, @frontend, @fe_common, 'to_start', 'Przejdź do strony startowej'),
  (@en, @frontend, @fe_common, 'unexpected_error', 'Something went wrong. Please try again.'),
  (@pl, @frontend, @fe_common, 'unexpected_error', 'Coś poszło nie tak. Spróbuj ponownie.'),
  (@en, @frontend, @fe_common, 'version_unknown', '(version unknown)'),
  (@pl, @frontend, @fe_common, 'version_unknown', '(wersja nieznana)'),
  (@en, @frontend, @fe_common, 'waiting_text',
   'An administrator has been told about your account. Once it is approved you can work on the shop''s texts: reload this page then.'),
  (@pl, @frontend, @fe_common, 'waiting_text',
   'Administrator został powiadomiony o Twoim koncie. Po jego zatwierdzeniu możesz pracować nad tekstami sklepu – wtedy odśwież tę stronę.'),
  (@en, @frontend, @fe_common, 'waiting_title', 'Your account is waiting for approval'),
  (@pl, @frontend, @fe_common, 'waiting_title', 'Twoje konto czeka na zatwierdzenie')
ON DUPLICATE KEY UPDATE data = VALUES(data);

-- Sign-in, sign-up, address confirmation and password reset.
INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (@en, @frontend, @fe_auth, 'check_inbox',
   'We have sent a confirmation link to {email}. Open it to finish signing up.'),
  (@pl, @frontend, @fe_auth, 'check_inbox',
   'Wysłaliśmy link potwierdzający na adres {email}. Otwórz go, aby dokończyć rejestrację.'),
  (@en, @frontend, @fe_auth, 'confirm_password', 'Repeat the password'),
  (@pl, @frontend, @fe_auth, 'confirm_password', 'Powtórz hasło'),
  (@en, @frontend, @fe_auth, 'email', 'Email address'),
  (@pl, @frontend, @fe_auth, 'email', 'Adres e-mail'),
  (@en, @frontend, @fe_auth, 'email_invalid', 'Enter a valid email address.'),
  (@pl, @frontend, @fe_auth, 'email_invalid', 'Podaj poprawny adres e-mail.'),
  (@en, @frontend, @fe_auth, 'email_required', 'Enter your email address.'),
  (@pl, @frontend, @fe_auth, 'email_required', 'Podaj adres e-mail.'),
  (@en, @frontend, @fe_auth, 'first_name', 'First name'),
  (@pl, @frontend, @fe_auth, 'first_name', 'Imię'),
  (@en, @frontend, @fe_auth, 'first_name_required', 'Enter your first name.'),
  (@pl, @frontend, @fe_auth, 'first_name_required', 'Podaj imię.'),
  (@en, @frontend, @fe_auth, 'forgot_asked',
   'Thank you. If an account uses this address, a mail with a link to choose a new password goes to it. If none arrives within a few minutes, look in the spam folder or ask again.'),
  (@pl, @frontend, @fe_auth, 'forgot_asked',
   'Dziękujemy. Jeśli ten adres należy do konta, trafi na niego wiadomość z linkiem do ustawienia nowego hasła. Jeśli nie dotrze w ciągu kilku minut, zajrzyj do folderu spam lub poproś ponownie.'),
  (@en, @frontend, @fe_auth, 'forgot_intro',
   'Enter the email address of your account. If it belongs to an account, a link to choose a new password is mailed to it.'),
  (@pl, @frontend, @fe_auth, 'forgot_intro',
   'Podaj adres e-mail swojego konta. Jeśli należy do konta, trafi na niego link do ustawienia nowego hasła.'),
  (@en, @frontend, @fe_auth, 'forgot_link', 'Forgot your password?'),
  (@pl, @frontend, @fe_auth, 'forgot_link', 'Nie pamiętasz hasła?'),
  (@en, @frontend, @fe_auth, 'forgot_title', 'Reset your password'),
  (@pl, @frontend, @fe_auth, 'forgot_title', 'Resetowanie hasła'),
  (@en, @frontend, @fe_auth, 'have_account', 'Already have an account?'),
  (@pl, @frontend, @fe_auth, 'have_account', 'Masz już konto?'),
  (@en, @frontend, @fe_auth, 'last_name', 'Last name'),
  (@pl, @frontend, @fe_auth, 'last_name', 'Nazwisko'),
  (@en, @frontend, @fe_auth, 'last_name_required', 'Enter your last name.'),
  (@pl, @frontend, @fe_auth, 'last_name_required', 'Podaj nazwisko.'),
  (@en, @frontend, @fe_auth, 'link_without_token',
   'This link is incomplete: it carries no token. Open the link from the email again.'),
  (@pl, @frontend, @fe_auth, 'link_without_token',
   'Ten link jest niepełny: brakuje w nim tokenu. Otwórz ponownie link z wiadomości e-mail.'),
  (@en, @frontend, @fe_auth, 'or', 'or'),
  (@pl, @frontend, @fe_auth, 'or', 'lub'),
  (@en, @frontend, @fe_auth, 'password', 'Password'),
  (@pl, @frontend, @fe_auth, 'password', 'Hasło'),
  (@en, @frontend, @fe_auth, 'password_required', 'Enter a password.'),
  (@pl, @frontend, @fe_auth, 'password_required', 'Podaj hasło.'),
  (@en, @frontend, @fe_auth, 'password_rule',
   'At least 10 characters, with a lowercase letter, an uppercase letter and a digit.'),
  (@pl, @frontend, @fe_auth, 'password_rule',
   'Co najmniej 10 znaków, w tym mała litera, wielka litera i cyfra.'),
  (@en, @frontend, @fe_auth, 'password_too_weak',
   'The password does not meet the rule: at least 10 characters, with a lowercase letter, an uppercase letter and a digit.'),
  (@pl, @frontend, @fe_auth, 'password_too_weak',
   'Hasło nie spełnia wymagań: co najmniej 10 znaków, w tym mała litera, wielka litera i cyfra.'),
  (@en, @frontend, @fe_auth, 'passwords_differ', 'The two passwords differ.'),
  (@pl, @frontend, @fe_auth, 'passwords_differ', 'Hasła nie są takie same.'),
  (@en, @frontend, @fe_auth, 'reset_title', 'Choose a new password'),
  (@pl, @frontend, @fe_auth, 'reset_title', 'Ustaw nowe hasło'),
  (@en, @frontend, @fe_auth, 'send_reset_link', 'Send the link'),
  (@pl, @frontend, @fe_auth, 'send_reset_link', 'Wyślij link'),
  (@en, @frontend, @fe_auth, 'session_ended', 'Your session has ended. Please sign in again.'),
  (@pl, @frontend, @fe_auth, 'session_ended', 'Sesja wygasła. Zaloguj się ponownie.'),
  (@en, @frontend, @fe_auth, 'set_password', 'Save the new password'),
  (@pl, @frontend, @fe_auth, 'set_password', 'Zapisz nowe hasło'),
  (@en, @frontend, @fe_auth, 'sign_in', 'Sign in'),
  (@pl, @frontend, @fe_auth, 'sign_in', 'Zaloguj się'),
  (@en, @frontend, @fe_auth, 'sign_in_google', 'Sign in with Google'),
  (@pl, @frontend, @fe_auth, 'sign_in_google', 'Zaloguj się przez Google'),
  (@en, @frontend, @fe_auth, 'sign_in_title', 'Sign in'),
  (@pl, @frontend, @fe_auth, 'sign_in_title', 'Logowanie'),
  (@en, @frontend, @fe_auth, 'sign_out', 'Sign out'),
  (@pl, @frontend, @fe_auth, 'sign_out', 'Wyloguj się'),
  (@en, @frontend, @fe_auth, 'sign_out_everywhere', 'Sign out everywhere'),
  (@pl, @frontend, @fe_auth, 'sign_out_everywhere', 'Wyloguj na wszystkich urządzeniach'),
  (@en, @frontend, @fe_auth, 'sign_up', 'Create the account'),
  (@pl, @frontend, @fe_auth, 'sign_up', 'Załóż konto'),
  (@en, @frontend, @fe_auth, 'resend_button', 'Send a new link'),
  (@pl, @frontend, @fe_auth, 'resend_button', 'Wyślij nowy link'),
  (@en, @frontend, @fe_auth, 'resend_intro',
   'Enter the email address you signed up with. If its account is not confirmed yet, we will send it a new confirmation link.'),
  (@pl, @frontend, @fe_auth, 'resend_intro',
   'Podaj adres e-mail użyty przy rejestracji. Jeśli konto nie jest jeszcze potwierdzone, wyślemy na ten adres nowy link potwierdzający.'),
  (@en, @frontend, @fe_auth, 'resend_link', 'Did not get the confirmation email?'),
  (@pl, @frontend, @fe_auth, 'resend_link', 'Nie dotarł e-mail z potwierdzeniem?'),
  (@en, @frontend, @fe_auth, 'resend_title', 'Send the confirmation link again'),
  (@pl, @frontend, @fe_auth, 'resend_title', 'Ponowne wysłanie linku potwierdzającego'),
  (@en, @frontend, @fe_auth, 'sign_up_link', 'Create an account'),
  (@pl, @frontend, @fe_auth, 'sign_up_link', 'Załóż konto'),
  (@en, @frontend, @fe_auth, 'sign_up_title', 'Create an account'),
  (@pl, @frontend, @fe_auth, 'sign_up_title', 'Rejestracja'),
  (@en, @frontend, @fe_auth, 'to_sign_in', 'Back to sign-in'),
  (@pl, @frontend, @fe_auth, 'to_sign_in', 'Wróć do logowania'),
  (@en, @frontend, @fe_auth, 'verified_welcome', 'Your email address is confirmed. Welcome!'),
  (@pl, @frontend, @fe_auth, 'verified_welcome', 'Adres e-mail został potwierdzony. Witamy!'),
  (@en, @frontend, @fe_auth, 'verify_title', 'Email confirmation'),
  (@pl, @frontend, @fe_auth, 'verify_title', 'Potwierdzenie adresu e-mail'),
  (@en, @frontend, @fe_auth, 'verifying', 'Confirming your email address…'),
  (@pl, @frontend, @fe_auth, 'verifying', 'Potwierdzanie adresu e-mail…')
ON DUPLICATE KEY UPDATE data = VALUES(data);

-- The product search and its result list.
INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (@en, @frontend, @fe_products, 'col_actions', 'Actions'),
  (@pl, @frontend, @fe_products, 'col_actions', 'Akcje'),
  (@en, @frontend, @fe_products, 'col_id', 'Product ID'),
  (@pl, @frontend, @fe_products, 'col_id', 'ID produktu'),
  (@en, @frontend, @fe_products, 'col_language', 'Language'),
  (@pl, @frontend, @fe_products, 'col_language', 'Język'),
  (@en, @frontend, @fe_products, 'col_name', 'Name'),
  (@pl, @frontend, @fe_products, 'col_name', 'Nazwa'),
  (@en, @frontend, @fe_products, 'beyond_end', 'There is no page {page}; the last page is {pages}.'),
  (@pl, @frontend, @fe_products, 'beyond_end', 'Nie ma strony {page}; ostatnia strona to {pages}.'),
  (@en, @frontend, @fe_products, 'found', 'Products {first}–{last} of {count}'),
  (@pl, @frontend, @fe_products, 'found', 'Produkty {first}–{last} z {count}'),
  (@en, @frontend, @fe_products, 'language', 'Language of the texts'),
  (@pl, @frontend, @fe_products, 'language', 'Język tekstów'),
  (@en, @frontend, @fe_products, 'name_contains', 'Name contains'),
  (@pl, @frontend, @fe_products, 'name_contains', 'Nazwa zawiera'),
  (@en, @frontend, @fe_products, 'nav', 'Products'),
  (@pl, @frontend, @fe_products, 'nav', 'Produkty'),
  (@en, @frontend, @fe_products, 'next', 'Next page'),
  (@pl, @frontend, @fe_products, 'next', 'Następna strona'),
  (@en, @frontend, @fe_products, 'none_found', 'No product matches.'),
  (@pl, @frontend, @fe_products, 'none_found', 'Żaden produkt nie pasuje.'),
  (@en, @frontend, @fe_products, 'open', 'Edit texts'),
  (@pl, @frontend, @fe_products, 'open', 'Edytuj teksty'),
  (@en, @frontend, @fe_products, 'open_named', 'Edit texts of {name}'),
  (@pl, @frontend, @fe_products, 'open_named', 'Edytuj teksty produktu {name}'),
  (@en, @frontend, @fe_products, 'page_of', 'Page {page} of {pages}'),
  (@pl, @frontend, @fe_products, 'page_of', 'Strona {page} z {pages}'),
  (@en, @frontend, @fe_products, 'page_size', 'Products a page'),
  (@pl, @frontend, @fe_products, 'page_size', 'Produktów na stronie'),
  (@en, @frontend, @fe_products, 'pages', 'Result pages'),
  (@pl, @frontend, @fe_products, 'pages', 'Strony wyników'),
  (@en, @frontend, @fe_products, 'previous', 'Previous page'),
  (@pl, @frontend, @fe_products, 'previous', 'Poprzednia strona'),
  (@en, @frontend, @fe_products, 'results_caption', 'Products found'),
  (@pl, @frontend, @fe_products, 'results_caption', 'Znalezione produkty'),
  (@en, @frontend, @fe_products, 'search', 'Search'),
  (@pl, @frontend, @fe_products, 'search', 'Szukaj'),
  (@en, @frontend, @fe_products, 'shop', 'Shop ID'),
  (@pl, @frontend, @fe_products, 'shop', 'ID sklepu'),
  (@en, @frontend, @fe_products, 'shop_invalid', 'Enter a shop ID of 1 or more.'),
  (@pl, @frontend, @fe_products, 'shop_invalid', 'Podaj ID sklepu równe 1 lub większe.'),
  (@en, @frontend, @fe_products, 'title', 'Product texts'),
  (@pl, @frontend, @fe_products, 'title', 'Teksty produktów'),
  (@en, @frontend, @fe_products, 'to_last_page', 'Go to the last page ({page})'),
  (@pl, @frontend, @fe_products, 'to_last_page', 'Przejdź do ostatniej strony ({page})'),
  (@en, @frontend, @fe_products, 'unnamed', '(no name)'),
  (@pl, @frontend, @fe_products, 'unnamed', '(bez nazwy)')
ON DUPLICATE KEY UPDATE data = VALUES(data);

-- The editor of one product's texts.
INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (@en, @frontend, @fe_editor, 'back_to_list', '← Back to the product list'),
  (@pl, @frontend, @fe_editor, 'back_to_list', '← Wróć do listy produktów'),
  (@en, @frontend, @fe_editor, 'bold', 'Bold'),
  (@pl, @frontend, @fe_editor, 'bold', 'Pogrubienie'),
  (@en, @frontend, @fe_editor, 'bulleted_list', 'Bulleted list'),
  (@pl, @frontend, @fe_editor, 'bulleted_list', 'Lista punktowana'),
  (@en, @frontend, @fe_editor, 'clear_formatting', 'Clear formatting'),
  (@pl, @frontend, @fe_editor, 'clear_formatting', 'Usuń formatowanie'),
  (@en, @frontend, @fe_editor, 'discard', 'Discard changes'),
  (@pl, @frontend, @fe_editor, 'discard', 'Odrzuć zmiany'),
  (@en, @frontend, @fe_editor, 'discarded', 'The changes were discarded.'),
  (@pl, @frontend, @fe_editor, 'discarded', 'Zmiany zostały odrzucone.'),
  (@en, @frontend, @fe_editor, 'editable_legend', 'Texts in {language}'),
  (@pl, @frontend, @fe_editor, 'editable_legend', 'Teksty w języku: {language}'),
  (@en, @frontend, @fe_editor, 'heading', 'Heading'),
  (@pl, @frontend, @fe_editor, 'heading', 'Nagłówek'),
  (@en, @frontend, @fe_editor, 'html_source', 'HTML source'),
  (@pl, @frontend, @fe_editor, 'html_source', 'Kod HTML'),
  (@en, @frontend, @fe_editor, 'italic', 'Italic'),
  (@pl, @frontend, @fe_editor, 'italic', 'Kursywa'),
  (@en, @frontend, @fe_editor, 'link', 'Add link'),
  (@pl, @frontend, @fe_editor, 'link', 'Wstaw link'),
  (@en, @frontend, @fe_editor, 'link_address', 'Address'),
  (@pl, @frontend, @fe_editor, 'link_address', 'Adres'),
  (@en, @frontend, @fe_editor, 'link_address_hint', 'A web address (https://…), an e-mail address (mailto:…) or a path in the shop (/…).'),
  (@pl, @frontend, @fe_editor, 'link_address_hint', 'Adres strony (https://…), adres e-mail (mailto:…) albo ścieżka w sklepie (/…).'),
  (@en, @frontend, @fe_editor, 'link_cancel', 'Cancel'),
  (@pl, @frontend, @fe_editor, 'link_cancel', 'Anuluj'),
  (@en, @frontend, @fe_editor, 'link_insert', 'Insert link'),
  (@pl, @frontend, @fe_editor, 'link_insert', 'Wstaw link'),
  (@en, @frontend, @fe_editor, 'link_new_tab', 'Open in a new tab'),
  (@pl, @frontend, @fe_editor, 'link_new_tab', 'Otwieraj w nowej karcie'),
  (@en, @frontend, @fe_editor, 'link_problem_empty', 'Enter the address of the link.'),
  (@pl, @frontend, @fe_editor, 'link_problem_empty', 'Wpisz adres linku.'),
  (@en, @frontend, @fe_editor, 'link_problem_incomplete', 'The address is incomplete: after https:// comes the name of the site.'),
  (@pl, @frontend, @fe_editor, 'link_problem_incomplete', 'Adres jest niepełny: po https:// musi być nazwa strony.'),
  (@en, @frontend, @fe_editor, 'link_problem_scheme', 'Only web (http, https), e-mail (mailto) and relative addresses can be linked.'),
  (@pl, @frontend, @fe_editor, 'link_problem_scheme', 'Można linkować tylko adresy stron (http, https), e-mail (mailto) i adresy względne.'),
  (@en, @frontend, @fe_editor, 'link_problem_spaces', 'An address cannot contain spaces.'),
  (@pl, @frontend, @fe_editor, 'link_problem_spaces', 'Adres nie może zawierać spacji.'),
  (@en, @frontend, @fe_editor, 'link_text', 'Text of the link'),
  (@pl, @frontend, @fe_editor, 'link_text', 'Tekst linku'),
  (@en, @frontend, @fe_editor, 'link_title', 'Add a link'),
  (@pl, @frontend, @fe_editor, 'link_title', 'Wstaw link'),
  (@en, @frontend, @fe_editor, 'meta_description_hint',
   'Shown by search engines below the page title.'),
  (@pl, @frontend, @fe_editor, 'meta_description_hint',
   'Wyświetlany przez wyszukiwarki pod tytułem strony.'),
  (@en, @frontend, @fe_editor, 'nothing_to_save',
   'Nothing has changed, so there is nothing to save.'),
  (@pl, @frontend, @fe_editor, 'nothing_to_save', 'Nic się nie zmieniło – nie ma czego zapisać.'),
  (@en, @frontend, @fe_editor, 'numbered_list', 'Numbered list'),
  (@pl, @frontend, @fe_editor, 'numbered_list', 'Lista numerowana'),
  (@en, @frontend, @fe_editor, 'neighbours', 'Other products of the list'),
  (@pl, @frontend, @fe_editor, 'neighbours', 'Inne produkty z listy'),
  (@en, @frontend, @fe_editor, 'next_product', 'Next: {name} →'),
  (@pl, @frontend, @fe_editor, 'next_product', 'Następny: {name} →'),
  (@en, @frontend, @fe_editor, 'other_languages', 'Open in another language:'),
  (@pl, @frontend, @fe_editor, 'other_languages', 'Otwórz w innym języku:'),
  (@en, @frontend, @fe_editor, 'paragraph', 'Paragraph'),
  (@pl, @frontend, @fe_editor, 'paragraph', 'Akapit'),
  (@en, @frontend, @fe_editor, 'previous_product', '← Previous: {name}'),
  (@pl, @frontend, @fe_editor, 'previous_product', '← Poprzedni: {name}'),
  (@en, @frontend, @fe_editor, 'preview', 'Preview'),
  (@pl, @frontend, @fe_editor, 'preview', 'Podgląd'),
  (@en, @frontend, @fe_editor, 'preview_of', 'Preview of {field}'),
  (@pl, @frontend, @fe_editor, 'preview_of', 'Podgląd: {field}'),
  (@en, @frontend, @fe_editor, 'read_only_legend', 'Fixed values (read only)'),
  (@pl, @frontend, @fe_editor, 'read_only_legend', 'Wartości stałe (tylko do odczytu)'),
  (@en, @frontend, @fe_editor, 'redo', 'Redo'),
  (@pl, @frontend, @fe_editor, 'redo', 'Ponów'),
  (@en, @frontend, @fe_editor, 'save', 'Save changes'),
  (@pl, @frontend, @fe_editor, 'save', 'Zapisz zmiany'),
  (@en, @frontend, @fe_editor, 'title', 'Texts of {name}'),
  (@pl, @frontend, @fe_editor, 'title', 'Teksty produktu: {name}'),
  (@en, @frontend, @fe_editor, 'title_loading', 'Product texts'),
  (@pl, @frontend, @fe_editor, 'title_loading', 'Teksty produktu'),
  (@en, @frontend, @fe_editor, 'title_missing', 'These product texts cannot be shown'),
  (@pl, @frontend, @fe_editor, 'title_missing', 'Nie można wyświetlić tekstów produktu'),
  (@en, @frontend, @fe_editor, 'toolbar', 'Formatting of {field}'),
  (@pl, @frontend, @fe_editor, 'toolbar', 'Formatowanie: {field}'),
  (@en, @frontend, @fe_editor, 'undo', 'Undo'),
  (@pl, @frontend, @fe_editor, 'undo', 'Cofnij'),
  (@en, @frontend, @fe_editor, 'unlink', 'Remove link'),
  (@pl, @frontend, @fe_editor, 'unlink', 'Usuń link'),
  (@en, @frontend, @fe_editor, 'unsafe_shown_as_source',
   'This text holds elements that the formatted view cannot show safely, so it is edited as HTML source.'),
  (@pl, @frontend, @fe_editor, 'unsafe_shown_as_source',
   'Ten tekst zawiera elementy, których widok sformatowany nie może bezpiecznie pokazać, dlatego edytuje się go jako kod HTML.')
ON DUPLICATE KEY UPDATE data = VALUES(data);

-- Machine translation and its review.
INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (@en, @frontend, @fe_translate, 'accept_all', 'Accept all'),
  (@pl, @frontend, @fe_translate, 'accept_all', 'Akceptuj wszystkie'),
  (@en, @frontend, @fe_translate, 'accept_field', 'Accept the translation of {field}'),
  (@pl, @frontend, @fe_translate, 'accept_field', 'Akceptuj tłumaczenie: {field}'),
  (@en, @frontend, @fe_translate, 'cancel', 'Cancel'),
  (@pl, @frontend, @fe_translate, 'cancel', 'Anuluj'),
  (@en, @frontend, @fe_translate, 'cancelled', 'The translation was cancelled.'),
  (@pl, @frontend, @fe_translate, 'cancelled', 'Tłumaczenie zostało anulowane.'),
  (@en, @frontend, @fe_translate, 'diff_legend',
   'Marked in the source: words the translation replaced. Marked in the translation: its new words.'),
  (@pl, @frontend, @fe_translate, 'diff_legend',
   'Zaznaczone w oryginale: słowa zastąpione w tłumaczeniu. Zaznaczone w tłumaczeniu: nowe słowa.'),
  (@en, @frontend, @fe_translate, 'empty', 'empty'),
  (@pl, @frontend, @fe_translate, 'empty', 'puste'),
  (@en, @frontend, @fe_translate, 'intro',
   'Translates the saved texts of this product ({language}) by machine. You review each field before anything is saved.'),
  (@pl, @frontend, @fe_translate, 'intro',
   'Tłumaczy maszynowo zapisane teksty tego produktu (język: {language}). Każde pole sprawdzasz przed zapisaniem.'),
  (@en, @frontend, @fe_translate, 'no_other_language',
   'There is no other language to translate into.'),
  (@pl, @frontend, @fe_translate, 'no_other_language',
   'Nie ma innego języka, na który można przetłumaczyć.'),
  (@en, @frontend, @fe_translate, 'nothing_accepted', 'Accept at least one field to save.'),
  (@pl, @frontend, @fe_translate, 'nothing_accepted',
   'Zaakceptuj co najmniej jedno pole, aby zapisać.'),
  (@en, @frontend, @fe_translate, 'now_in', 'Now in {language}:'),
  (@pl, @frontend, @fe_translate, 'now_in', 'Obecnie ({language}):'),
  (@en, @frontend, @fe_translate, 'only_empty', 'Only fill empty fields'),
  (@pl, @frontend, @fe_translate, 'only_empty', 'Uzupełnij tylko puste pola'),
  (@en, @frontend, @fe_translate, 'open_target', 'Open the texts in {language}'),
  (@pl, @frontend, @fe_translate, 'open_target', 'Otwórz teksty w języku: {language}'),
  (@en, @frontend, @fe_translate, 'preview_of', 'Preview of the translated {field}'),
  (@pl, @frontend, @fe_translate, 'preview_of', 'Podgląd tłumaczenia: {field}'),
  (@en, @frontend, @fe_translate, 'ready',
   'The translation into {language} is ready for review below.'),
  (@pl, @frontend, @fe_translate, 'ready',
   'Tłumaczenie (język: {language}) jest gotowe do sprawdzenia poniżej.'),
  (@en, @frontend, @fe_translate, 'reject_all', 'Reject all'),
  (@pl, @frontend, @fe_translate, 'reject_all', 'Odrzuć wszystkie'),
  (@en, @frontend, @fe_translate, 'review_title', 'Review the translation into {language}'),
  (@pl, @frontend, @fe_translate, 'review_title', 'Sprawdź tłumaczenie (język: {language})'),
  (@en, @frontend, @fe_translate, 'run', 'Translate'),
  (@pl, @frontend, @fe_translate, 'run', 'Przetłumacz'),
  (@en, @frontend, @fe_translate, 'running',
   'Translating into {language}… {seconds} s (this can take a minute)'),
  (@pl, @frontend, @fe_translate, 'running',
   'Tłumaczenie (język: {language})… {seconds} s (może to potrwać minutę)'),
  (@en, @frontend, @fe_translate, 'save_into', 'Save accepted texts into {language}'),
  (@pl, @frontend, @fe_translate, 'save_into', 'Zapisz zaakceptowane teksty (język: {language})'),
  (@en, @frontend, @fe_translate, 'show_preview', 'Show a preview of the translation'),
  (@pl, @frontend, @fe_translate, 'show_preview', 'Pokaż podgląd tłumaczenia'),
  (@en, @frontend, @fe_translate, 'source_in', 'Source ({language})'),
  (@pl, @frontend, @fe_translate, 'source_in', 'Oryginał ({language})'),
  (@en, @frontend, @fe_translate, 'target', 'Translate into'),
  (@pl, @frontend, @fe_translate, 'target', 'Przetłumacz na'),
  (@en, @frontend, @fe_translate, 'title', 'Machine translation'),
  (@pl, @frontend, @fe_translate, 'title', 'Tłumaczenie maszynowe'),
  (@en, @frontend, @fe_translate, 'translation_in', 'Translation ({language})'),
  (@pl, @frontend, @fe_translate, 'translation_in', 'Tłumaczenie ({language})'),
  (@en, @frontend, @fe_translate, 'uses_saved_texts',
   'You have unsaved changes: the translation starts from the texts as last saved.'),
  (@pl, @frontend, @fe_translate, 'uses_saved_texts',
   'Masz niezapisane zmiany: tłumaczenie powstaje z ostatnio zapisanych tekstów.')
ON DUPLICATE KEY UPDATE data = VALUES(data);

-- The names of the fifteen product values.
INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (@en, @frontend, @fe_fields, 'available_later', 'Label when out of stock (back-order allowed)'),
  (@pl, @frontend, @fe_fields, 'available_later',
   'Etykieta, gdy brak w magazynie (zamówienie możliwe)'),
  (@en, @frontend, @fe_fields, 'available_now', 'Label when in stock'),
  (@pl, @frontend, @fe_fields, 'available_now', 'Etykieta, gdy produkt jest dostępny'),
  (@en, @frontend, @fe_fields, 'delivery_in_stock', 'Delivery time when in stock'),
  (@pl, @frontend, @fe_fields, 'delivery_in_stock', 'Czas dostawy, gdy produkt jest dostępny'),
  (@en, @frontend, @fe_fields, 'delivery_out_stock', 'Delivery time when out of stock'),
  (@pl, @frontend, @fe_fields, 'delivery_out_stock', 'Czas dostawy, gdy produktu brak'),
  (@en, @frontend, @fe_fields, 'description', 'Description'),
  (@pl, @frontend, @fe_fields, 'description', 'Opis'),
  (@en, @frontend, @fe_fields, 'description_short', 'Short description'),
  (@pl, @frontend, @fe_fields, 'description_short', 'Krótki opis'),
  (@en, @frontend, @fe_fields, 'lang_id', 'Language'),
  (@pl, @frontend, @fe_fields, 'lang_id', 'Język'),
  (@en, @frontend, @fe_fields, 'link_rewrite', 'Friendly URL'),
  (@pl, @frontend, @fe_fields, 'link_rewrite', 'Przyjazny adres URL'),
  (@en, @frontend, @fe_fields, 'meta_description', 'Meta description'),
  (@pl, @frontend, @fe_fields, 'meta_description', 'Opis meta'),
  (@en, @frontend, @fe_fields, 'meta_keywords', 'Meta keywords'),
  (@pl, @frontend, @fe_fields, 'meta_keywords', 'Słowa kluczowe (meta)'),
  (@en, @frontend, @fe_fields, 'meta_title', 'Meta title'),
  (@pl, @frontend, @fe_fields, 'meta_title', 'Tytuł meta'),
  (@en, @frontend, @fe_fields, 'name', 'Name'),
  (@pl, @frontend, @fe_fields, 'name', 'Nazwa'),
  (@en, @frontend, @fe_fields, 'product_id', 'Product ID'),
  (@pl, @frontend, @fe_fields, 'product_id', 'ID produktu'),
  (@en, @frontend, @fe_fields, 'shop_id', 'Shop ID'),
  (@pl, @frontend, @fe_fields, 'shop_id', 'ID sklepu'),
  (@en, @frontend, @fe_fields, 'usage', 'Usage'),
  (@pl, @frontend, @fe_fields, 'usage', 'Sposób użycia')
ON DUPLICATE KEY UPDATE data = VALUES(data);

-- The administrators' users page.
INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (@en, @frontend, @fe_admin, 'action_approve', 'Approve'),
  (@pl, @frontend, @fe_admin, 'action_approve', 'Zatwierdź'),
  (@en, @frontend, @fe_admin, 'action_deactivate', 'Deactivate'),
  (@pl, @frontend, @fe_admin, 'action_deactivate', 'Dezaktywuj'),
  (@en, @frontend, @fe_admin, 'action_make_admin', 'Make administrator'),
  (@pl, @frontend, @fe_admin, 'action_make_admin', 'Nadaj rolę administratora'),
  (@en, @frontend, @fe_admin, 'action_named', '{action} for {email}'),
  (@pl, @frontend, @fe_admin, 'action_named', '{action} – konto {email}'),
  (@en, @frontend, @fe_admin, 'action_reactivate', 'Reactivate'),
  (@pl, @frontend, @fe_admin, 'action_reactivate', 'Aktywuj ponownie'),
  (@en, @frontend, @fe_admin, 'action_remove_admin', 'Remove administrator role'),
  (@pl, @frontend, @fe_admin, 'action_remove_admin', 'Odbierz rolę administratora'),
  (@en, @frontend, @fe_admin, 'action_resend', 'Resend confirmation email'),
  (@pl, @frontend, @fe_admin, 'action_resend', 'Wyślij ponownie e-mail potwierdzający'),
  (@en, @frontend, @fe_admin, 'badge_active', 'Active'),
  (@pl, @frontend, @fe_admin, 'badge_active', 'Aktywne'),
  (@en, @frontend, @fe_admin, 'badge_admin', 'Administrator role'),
  (@pl, @frontend, @fe_admin, 'badge_admin', 'Rola administratora'),
  (@en, @frontend, @fe_admin, 'badge_approved', 'Approved'),
  (@pl, @frontend, @fe_admin, 'badge_approved', 'Zatwierdzone'),
  (@en, @frontend, @fe_admin, 'badge_inactive', 'Deactivated'),
  (@pl, @frontend, @fe_admin, 'badge_inactive', 'Dezaktywowane'),
  (@en, @frontend, @fe_admin, 'badge_unverified', 'Email not confirmed'),
  (@pl, @frontend, @fe_admin, 'badge_unverified', 'E-mail niepotwierdzony'),
  (@en, @frontend, @fe_admin, 'badge_verified', 'Email confirmed'),
  (@pl, @frontend, @fe_admin, 'badge_verified', 'E-mail potwierdzony'),
  (@en, @frontend, @fe_admin, 'badge_waiting', 'Waiting for approval'),
  (@pl, @frontend, @fe_admin, 'badge_waiting', 'Czeka na zatwierdzenie'),
  (@en, @frontend, @fe_admin, 'col_actions', 'Actions'),
  (@pl, @frontend, @fe_admin, 'col_actions', 'Działania'),
  (@en, @frontend, @fe_admin, 'col_created', 'Created'),
  (@pl, @frontend, @fe_admin, 'col_created', 'Utworzone'),
  (@en, @frontend, @fe_admin, 'col_email', 'Email address'),
  (@pl, @frontend, @fe_admin, 'col_email', 'Adres e-mail'),
  (@en, @frontend, @fe_admin, 'col_last_sign_in', 'Last sign-in'),
  (@pl, @frontend, @fe_admin, 'col_last_sign_in', 'Ostatnie logowanie'),
  (@en, @frontend, @fe_admin, 'col_name', 'Name'),
  (@pl, @frontend, @fe_admin, 'col_name', 'Imię i nazwisko'),
  (@en, @frontend, @fe_admin, 'col_provider', 'Signs in with'),
  (@pl, @frontend, @fe_admin, 'col_provider', 'Sposób logowania'),
  (@en, @frontend, @fe_admin, 'col_state', 'State'),
  (@pl, @frontend, @fe_admin, 'col_state', 'Stan'),
  (@en, @frontend, @fe_admin, 'confirm_deactivate', 'Deactivate {email}? The account is signed out everywhere at once and cannot sign in until it is reactivated.'),
  (@pl, @frontend, @fe_admin, 'confirm_deactivate', 'Dezaktywować konto {email}? Konto zostanie od razu wylogowane na wszystkich urządzeniach i nie będzie mogło się logować, dopóki nie zostanie ponownie aktywowane.'),
  (@en, @frontend, @fe_admin, 'confirm_make_admin', 'Make {email} an administrator? Administrators approve, deactivate and manage every account.'),
  (@pl, @frontend, @fe_admin, 'confirm_make_admin', 'Nadać kontu {email} rolę administratora? Administratorzy zatwierdzają, dezaktywują i zarządzają wszystkimi kontami.'),
  (@en, @frontend, @fe_admin, 'confirm_remove_admin', 'Remove the administrator role from {email}? The account can still work on the shop, but no longer manage accounts.'),
  (@pl, @frontend, @fe_admin, 'confirm_remove_admin', 'Odebrać kontu {email} rolę administratora? Konto nadal będzie mogło pracować nad sklepem, ale nie będzie już zarządzać kontami.'),
  (@en, @frontend, @fe_admin, 'done_approve', '{email} is approved.'),
  (@pl, @frontend, @fe_admin, 'done_approve', 'Konto {email} zostało zatwierdzone.'),
  (@en, @frontend, @fe_admin, 'done_deactivate', '{email} is deactivated and signed out everywhere.'),
  (@pl, @frontend, @fe_admin, 'done_deactivate', 'Konto {email} zostało dezaktywowane i wylogowane na wszystkich urządzeniach.'),
  (@en, @frontend, @fe_admin, 'done_make_admin', '{email} is an administrator now.'),
  (@pl, @frontend, @fe_admin, 'done_make_admin', 'Konto {email} ma teraz rolę administratora.'),
  (@en, @frontend, @fe_admin, 'done_reactivate', '{email} is active again.'),
  (@pl, @frontend, @fe_admin, 'done_reactivate', 'Konto {email} jest znowu aktywne.'),
  (@en, @frontend, @fe_admin, 'done_remove_admin', '{email} is no longer an administrator.'),
  (@pl, @frontend, @fe_admin, 'done_remove_admin', 'Konto {email} nie ma już roli administratora.'),
  (@en, @frontend, @fe_admin, 'done_resend', 'A new confirmation link has been sent to {email}.'),
  (@pl, @frontend, @fe_admin, 'done_resend', 'Na adres {email} wysłano nowy link potwierdzający.'),
  (@en, @frontend, @fe_admin, 'found', 'Accounts {first}–{last} of {count}'),
  (@pl, @frontend, @fe_admin, 'found', 'Konta {first}–{last} z {count}'),
  (@en, @frontend, @fe_admin, 'nav', 'Users'),
  (@pl, @frontend, @fe_admin, 'nav', 'Użytkownicy'),
  (@en, @frontend, @fe_admin, 'never', 'Never'),
  (@pl, @frontend, @fe_admin, 'never', 'Nigdy'),
  (@en, @frontend, @fe_admin, 'none_found', 'No accounts found.'),
  (@pl, @frontend, @fe_admin, 'none_found', 'Nie znaleziono kont.'),
  (@en, @frontend, @fe_admin, 'only_admins', 'Only administrators can see this page.'),
  (@pl, @frontend, @fe_admin, 'only_admins', 'Tę stronę mogą oglądać tylko administratorzy.'),
  (@en, @frontend, @fe_admin, 'provider_google', 'Google account'),
  (@pl, @frontend, @fe_admin, 'provider_google', 'Konto Google'),
  (@en, @frontend, @fe_admin, 'provider_local', 'Email and password'),
  (@pl, @frontend, @fe_admin, 'provider_local', 'E-mail i hasło'),
  (@en, @frontend, @fe_admin, 'results_caption', 'Accounts'),
  (@pl, @frontend, @fe_admin, 'results_caption', 'Konta'),
  (@en, @frontend, @fe_admin, 'search', 'Search accounts'),
  (@pl, @frontend, @fe_admin, 'search', 'Szukaj kont'),
  (@en, @frontend, @fe_admin, 'search_label', 'Name or email address contains'),
  (@pl, @frontend, @fe_admin, 'search_label', 'Imię, nazwisko lub adres e-mail zawiera'),
  (@en, @frontend, @fe_admin, 'title', 'Users'),
  (@pl, @frontend, @fe_admin, 'title', 'Użytkownicy'),
  (@en, @frontend, @fe_admin, 'unnamed', '(no name)'),
  (@pl, @frontend, @fe_admin, 'unnamed', '(bez nazwy)'),
  (@en, @frontend, @fe_admin, 'you', '(you)'),
  (@pl, @frontend, @fe_admin, 'you', '(Ty)')
ON DUPLICATE KEY UPDATE data = VALUES(data);

-- The switch of the editor's and the review's previews that loads a text's images.
INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (@en, @frontend, @fe_editor, 'show_images', 'Show images from other sites'),
  (@pl, @frontend, @fe_editor, 'show_images', 'Pokaż obrazy z innych witryn')
ON DUPLICATE KEY UPDATE data = VALUES(data);

-- The editor's view of a save refused because someone else saved the product meanwhile.
INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (@en, @frontend, @fe_editor, 'conflict_theirs', 'Saved meanwhile by someone else:'),
  (@pl, @frontend, @fe_editor, 'conflict_theirs', 'W międzyczasie zapisane przez kogoś innego:'),
  (@en, @frontend, @fe_editor, 'conflict_take_theirs', 'Use this text'),
  (@pl, @frontend, @fe_editor, 'conflict_take_theirs', 'Użyj tego tekstu'),
  (@en, @frontend, @fe_editor, 'conflict_hint', 'Your texts are still in the fields; the marked fields show what was saved meanwhile. Saving again writes your texts.'),
  (@pl, @frontend, @fe_editor, 'conflict_hint', 'Twoje teksty są nadal w polach; oznaczone pola pokazują, co zapisano w międzyczasie. Ponowny zapis zapisze Twoje teksty.')
ON DUPLICATE KEY UPDATE data = VALUES(data);

-- The live verdict of the server's markup check beside a markup field.
INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (@en, @frontend, @fe_editor, 'markup_ok', 'The markup can be saved.'),
  (@pl, @frontend, @fe_editor, 'markup_ok', 'Kod HTML można zapisać.'),
  (@en, @frontend, @fe_editor, 'markup_refused_at', 'Line {line}, column {column}: {reason}'),
  (@pl, @frontend, @fe_editor, 'markup_refused_at', 'Wiersz {line}, kolumna {column}: {reason}'),
  (@en, @frontend, @fe_editor, 'markup_refused', 'The markup cannot be saved: {reason}'),
  (@pl, @frontend, @fe_editor, 'markup_refused', 'Tego kodu HTML nie można zapisać: {reason}'),
  (@en, @frontend, @fe_editor, 'markup_show_place', 'Show the place in the HTML source'),
  (@pl, @frontend, @fe_editor, 'markup_show_place', 'Pokaż to miejsce w źródle HTML')
ON DUPLICATE KEY UPDATE data = VALUES(data);

-- The editor's drafts: edits a save could not store because the session had ended.
INSERT INTO orvane_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (@en, @frontend, @fe_editor, 'draft_found', 'Unsaved edits of {time} were kept in this browser when your session ended.'),
  (@pl, @frontend, @fe_editor, 'draft_found', 'Niezapisane zmiany z {time} zostały zachowane w tej przeglądarce, gdy sesja wygasła.'),
  (@en, @frontend, @fe_editor, 'draft_restore', 'Restore the edits'),
  (@pl, @frontend, @fe_editor, 'draft_restore', 'Przywróć zmiany'),
  (@en, @frontend, @fe_editor, 'draft_drop', 'Discard the edits'),
  (@pl, @frontend, @fe_editor, 'draft_drop', 'Odrzuć zmiany'),
  (@en, @frontend, @fe_editor, 'draft_restored', 'The edits are back in their fields. Check them and save.'),
  (@pl, @frontend, @fe_editor, 'draft_restored', 'Zmiany wróciły do pól. Sprawdź je i zapisz.'),
  (@en, @frontend, @fe_editor, 'draft_dropped', 'The kept edits were discarded.'),
  (@pl, @frontend, @fe_editor, 'draft_dropped', 'Zachowane zmiany zostały odrzucone.')
ON DUPLICATE KEY UPDATE data = VALUES(data);
