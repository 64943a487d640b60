-- Brevando's tables, and a development stand-in for the shop's product-language table.
--
-- Load it into the database that DB_NAME names (scripts/db.sh does this on every start).
-- Every statement is CREATE TABLE IF NOT EXISTS, so loading it again changes nothing, and
-- tables that already exist (a real shop's ps_product_lang above all) are left exactly as they
-- are. orvane_refresh_tokens is missing on purpose: the server creates and completes that one
-- itself when it starts.
--
-- All texts are utf8mb4, so four-byte characters (emoji, flags) survive. Date-times carry
-- milliseconds; they hold the server's local time, as the connection is opened with loc=Local.

SET NAMES utf8mb4 COLLATE utf8mb4_unicode_ci;

-- Accounts. Columns with a default are NOT NULL so that an insert that leaves them out gets the
-- default, never a NULL the server would have to guess about; the remaining texts may be NULL
-- in rows written by hand, and the server reads NULL as empty.
CREATE TABLE IF NOT EXISTS orvane_customers (
  id                          BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  email                       VARCHAR(255)    NOT NULL,
  password                    VARCHAR(255)    NULL,
  first_name                  VARCHAR(100)    NULL,
  last_name                   VARCHAR(100)    NULL,
  role                        VARCHAR(20)     NOT NULL DEFAULT 'user',
  provider                    VARCHAR(20)     NOT NULL DEFAULT 'local',
  provider_id                 VARCHAR(255)    NULL,
  avatar_url                  VARCHAR(500)    NULL,
  is_active                   TINYINT(1)      NOT NULL DEFAULT 1,
  email_verified              TINYINT(1)      NOT NULL DEFAULT 0,
  email_verification_token    VARCHAR(255)    NULL,
  email_verification_expires  DATETIME(3)     NULL,
  password_reset_token        VARCHAR(255)    NULL,
  password_reset_expires      DATETIME(3)     NULL,
  last_password_reset_request DATETIME(3)     NULL,
  last_login_at               DATETIME(3)     NULL,
  lang                        VARCHAR(10)     NOT NULL DEFAULT 'en',
  created_at                  DATETIME(3)     NOT NULL DEFAULT CURRENT_TIMESTAMP(3),
  updated_at                  DATETIME(3)     NOT NULL DEFAULT CURRENT_TIMESTAMP(3)
                                              ON UPDATE CURRENT_TIMESTAMP(3),
  deleted_at                  DATETIME(3)     NULL,
  PRIMARY KEY (id),
  UNIQUE KEY uk_customers_email (email),
  KEY idx_customers_deleted_at (deleted_at),
  -- Sign-in by Google and the mailed links look accounts up by these values.
  KEY idx_customers_provider_id (provider_id),
  KEY idx_customers_email_verification_token (email_verification_token),
  KEY idx_customers_password_reset_token (password_reset_token)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS orvane_language (
  id                BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  created_at        DATETIME(3)     NOT NULL DEFAULT CURRENT_TIMESTAMP(3),
  updated_at        DATETIME(3)     NULL,
  deleted_at        DATETIME(3)     NULL,
  name              VARCHAR(128)    NOT NULL,
  iso_code          VARCHAR(2)      NOT NULL,
  lang_code         VARCHAR(5)      NOT NULL,
  date_format       VARCHAR(32)     NOT NULL,
  date_format_short VARCHAR(32)     NOT NULL,
  rtl               TINYINT(1)      NOT NULL DEFAULT 0,
  is_default        TINYINT(1)      NOT NULL DEFAULT 0
                    COMMENT 'there should be only one default language',
  active            TINYINT(1)      NOT NULL DEFAULT 1,
  flag              VARCHAR(16)     NOT NULL,
  PRIMARY KEY (id),
  KEY idx_language_deleted_at (deleted_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS orvane_scopes (
  id   BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  name VARCHAR(255)    NOT NULL,
  PRIMARY KEY (id),
  UNIQUE KEY uk_scopes_name (name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS orvane_components (
  id   BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  name VARCHAR(255)    NOT NULL,
  PRIMARY KEY (id),
  UNIQUE KEY uk_components_name (name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- One text per language, scope, component and key. RESTRICT on both actions: a language, scope
-- or component that texts refer to can be neither deleted nor renumbered, so the texts never
-- lose their owner.
CREATE TABLE IF NOT EXISTS orvane_translations (
  lang_id      BIGINT UNSIGNED NOT NULL,
  scope_id     BIGINT UNSIGNED NOT NULL,
  component_id BIGINT UNSIGNED NOT NULL,
  `key`        VARCHAR(255)    NOT NULL,
  data         LONGTEXT        NULL,
  PRIMARY KEY (lang_id, scope_id, component_id, `key`),
  KEY idx_translations_scope_id (scope_id),
  KEY idx_translations_component_id (component_id),
  CONSTRAINT fk_translations_language FOREIGN KEY (lang_id) REFERENCES orvane_language (id)
    ON UPDATE RESTRICT ON DELETE RESTRICT,
  CONSTRAINT fk_translations_scope FOREIGN KEY (scope_id) REFERENCES orvane_scopes (id)
    ON UPDATE RESTRICT ON DELETE RESTRICT,
  CONSTRAINT fk_translations_component FOREIGN KEY (component_id) REFERENCES orvane_components (id)
    ON UPDATE RESTRICT ON DELETE RESTRICT
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The translations' version: one row (id 1) whose version every reload of the translations on any
-- server raises. Each server checks it every TRANSLATIONS_SYNC_SECONDS and loads the texts again
-- when it differs from the version it loaded, so a reload on one server reaches them all. The
-- server also creates this table itself when it is missing.
CREATE TABLE IF NOT EXISTS orvane_translations_version (
  id         TINYINT UNSIGNED NOT NULL,
  version    BIGINT UNSIGNED  NOT NULL DEFAULT 0,
  updated_at DATETIME(3)      NOT NULL DEFAULT CURRENT_TIMESTAMP(3),
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The shop owns this table; in a shop database it already exists and the statement does
-- nothing. For development it stands in with the columns Brevando reads and writes, the shop's
-- nullability (name and link_rewrite are required there) and its three-column key.
CREATE TABLE IF NOT EXISTS ps_product_lang (
  id_product         BIGINT UNSIGNED NOT NULL,
  id_shop            BIGINT UNSIGNED NOT NULL DEFAULT 1,
  id_lang            BIGINT UNSIGNED NOT NULL,
  description        TEXT            NULL,
  description_short  TEXT            NULL,
  link_rewrite       VARCHAR(128)    NOT NULL,
  meta_description   VARCHAR(512)    NULL,
  meta_keywords      VARCHAR(255)    NULL,
  meta_title         VARCHAR(128)    NULL,
  name               VARCHAR(128)    NOT NULL,
  available_now      VARCHAR(255)    NULL,
  available_later    VARCHAR(255)    NULL,
  delivery_in_stock  VARCHAR(255)    NULL,
  delivery_out_stock VARCHAR(255)    NULL,
  `usage`            TEXT            NULL,
  PRIMARY KEY (id_product, id_shop, id_lang),
  KEY id_lang (id_lang),
  KEY name (name),
  -- The product search lists one shop and language in id_product order (the primary key's
  -- columns follow in every secondary key). Only in this stand-in: a shop's own table is not
  -- altered.
  KEY idx_product_lang_shop_lang (id_shop, id_lang)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The mail outbox: the account flows store every mail here, rendered, and answer at once; the
-- senders of every server process on this database deliver it with retries. A sender owns a row
-- while its lease (lease_owner, lease_expires_at) runs; a finished row (status 'sent' or
-- 'failed') keeps its envelope and times but no longer its message. The server writes every
-- time in UTC (UTC_TIMESTAMP(3)), whatever the session's time zone. The server also creates
-- this table itself when it is missing.
CREATE TABLE IF NOT EXISTS orvane_mail_outbox (
  id               BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  sender           VARCHAR(320)    NOT NULL,
  recipient        VARCHAR(320)    NOT NULL,
  message          MEDIUMBLOB      NOT NULL,
  status           VARCHAR(16)     NOT NULL DEFAULT 'pending',
  attempts         INT UNSIGNED    NOT NULL DEFAULT 0,
  next_attempt_at  DATETIME(3)     NOT NULL DEFAULT CURRENT_TIMESTAMP(3),
  lease_owner      VARCHAR(64)     NULL,
  lease_expires_at DATETIME(3)     NULL,
  last_error       VARCHAR(500)    NULL,
  created_at       DATETIME(3)     NOT NULL DEFAULT CURRENT_TIMESTAMP(3),
  finished_at      DATETIME(3)     NULL,
  PRIMARY KEY (id),
  KEY idx_orvane_mail_outbox_due (status, next_attempt_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The translation jobs: a job over a selection of products and target languages, one item per
-- product and language (claimed by the workers with a lease), the proposals the items produce
-- and, per product text, where its last machine translation came from. The server also creates
-- these tables itself when they are missing.
CREATE TABLE IF NOT EXISTS orvane_translation_jobs (
  id               BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  created_by       BIGINT UNSIGNED NOT NULL,
  shop_id          BIGINT UNSIGNED NOT NULL,
  source_lang_id   BIGINT UNSIGNED NOT NULL,
  target_lang_ids  VARCHAR(500) NOT NULL,
  fields           VARCHAR(500) NOT NULL,
  mode             VARCHAR(16) NOT NULL DEFAULT 'fill-empty',
  apply            VARCHAR(16) NOT NULL DEFAULT 'review',
  state            VARCHAR(16) NOT NULL DEFAULT 'queued',
  items_total      INT UNSIGNED NOT NULL DEFAULT 0,
  items_queued     INT UNSIGNED NOT NULL DEFAULT 0,
  items_running    INT UNSIGNED NOT NULL DEFAULT 0,
  items_done       INT UNSIGNED NOT NULL DEFAULT 0,
  items_failed     INT UNSIGNED NOT NULL DEFAULT 0,
  items_cancelled  INT UNSIGNED NOT NULL DEFAULT 0,
  tokens_in        BIGINT UNSIGNED NOT NULL DEFAULT 0,
  tokens_out       BIGINT UNSIGNED NOT NULL DEFAULT 0,
  stop_reason      VARCHAR(500) NULL,
  created_at       DATETIME(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3),
  started_at       DATETIME(3) NULL,
  finished_at      DATETIME(3) NULL,
  updated_at       DATETIME(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3),
  PRIMARY KEY (id),
  KEY idx_orvane_translation_jobs_state (state),
  KEY idx_orvane_translation_jobs_shop_id (shop_id, id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS orvane_translation_job_items (
  id               BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  job_id           BIGINT UNSIGNED NOT NULL,
  product_id       BIGINT UNSIGNED NOT NULL,
  target_lang_id   BIGINT UNSIGNED NOT NULL,
  state            VARCHAR(16) NOT NULL DEFAULT 'queued',
  attempts         INT UNSIGNED NOT NULL DEFAULT 0,
  lease_owner      VARCHAR(64) NULL,
  lease_expires    DATETIME(3) NULL,
  last_error       VARCHAR(500) NULL,
  tokens_in        BIGINT UNSIGNED NOT NULL DEFAULT 0,
  tokens_out       BIGINT UNSIGNED NOT NULL DEFAULT 0,
  updated_at       DATETIME(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3),
  PRIMARY KEY (id),
  UNIQUE KEY idx_orvane_translation_job_items_key (job_id, product_id, target_lang_id),
  KEY idx_orvane_translation_job_items_claim (state, lease_expires),
  KEY idx_orvane_translation_job_items_job_state (job_id, state)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS orvane_translation_proposals (
  id               BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  item_id          BIGINT UNSIGNED NOT NULL,
  job_id           BIGINT UNSIGNED NOT NULL,
  product_id       BIGINT UNSIGNED NOT NULL,
  shop_id          BIGINT UNSIGNED NOT NULL,
  lang_id          BIGINT UNSIGNED NOT NULL,
  field            VARCHAR(64) NOT NULL,
  text             MEDIUMTEXT NOT NULL,
  source_digest    CHAR(64) NOT NULL,
  target_digest    CHAR(64) NULL,
  model            VARCHAR(100) NOT NULL,
  created_at       DATETIME(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3),
  state            VARCHAR(16) NOT NULL DEFAULT 'pending',
  reviewed_by      BIGINT UNSIGNED NULL,
  reviewed_at      DATETIME(3) NULL,
  warnings         TEXT NULL,
  PRIMARY KEY (id),
  KEY idx_orvane_translation_proposals_job (job_id, state),
  KEY idx_orvane_translation_proposals_item (item_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS orvane_translation_provenance (
  product_id       BIGINT UNSIGNED NOT NULL,
  shop_id          BIGINT UNSIGNED NOT NULL,
  lang_id          BIGINT UNSIGNED NOT NULL,
  field            VARCHAR(64) NOT NULL,
  source_digest    CHAR(64) NOT NULL,
  target_digest    CHAR(64) NULL,
  model            VARCHAR(100) NOT NULL,
  job_id           BIGINT UNSIGNED NULL,
  applied_at       DATETIME(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3),
  reviewed_by      BIGINT UNSIGNED NULL,
  PRIMARY KEY (product_id, shop_id, lang_id, field)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The tokens the translation jobs of every server process spent on one UTC day, for the daily
-- budget.
CREATE TABLE IF NOT EXISTS orvane_translation_usage (
  day              DATE NOT NULL,
  tokens_in        BIGINT UNSIGNED NOT NULL DEFAULT 0,
  tokens_out       BIGINT UNSIGNED NOT NULL DEFAULT 0,
  requests         BIGINT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (day)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The glossary of the translation jobs: per source and target language, terms with the
-- translation they must get, or none when they stay as they are (do_not_translate). One term per
-- pair whatever its letter case: the key is on the term lower-cased, compared byte by byte, so
-- that "Brevando" and "brevando" collide while "żółw" and "zolw" do not.
CREATE TABLE IF NOT EXISTS orvane_translation_glossary (
  id               BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  source_lang_id   BIGINT UNSIGNED NOT NULL,
  target_lang_id   BIGINT UNSIGNED NOT NULL,
  term             VARCHAR(200) NOT NULL,
  term_key         VARCHAR(200) COLLATE utf8mb4_bin AS (LOWER(term)) STORED,
  translation      VARCHAR(200) NULL,
  do_not_translate TINYINT(1) NOT NULL DEFAULT 0,
  case_sensitive   TINYINT(1) NOT NULL DEFAULT 0,
  created_by       BIGINT UNSIGNED NOT NULL,
  created_at       DATETIME(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3),
  updated_at       DATETIME(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3),
  PRIMARY KEY (id),
  UNIQUE KEY uk_orvane_translation_glossary_term (source_lang_id, target_lang_id, term_key)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
