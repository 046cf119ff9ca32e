-- Server tables the client reads and writes, in the three databases it reaches.
-- The client never creates or alters a table; deployments and the test scripts
-- load this file. It is idempotent: running it again changes nothing.
--
-- Text that identifies a row (robot names, titles, file names) is compared
-- byte for byte: binary collations without pad space, so case and trailing
-- spaces count and two different names never collide.
-- Long texts that are keys (report titles, attachment paths) are unique through
-- a stored SHA-256 of the text; the plain column stays what the client binds
-- and selects by.

-- ---------------------------------------------------------------------------
-- Robots database
-- ---------------------------------------------------------------------------
CREATE DATABASE IF NOT EXISTS robots
  CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
USE robots;

-- One row per report of a robot; INSERT IGNORE plus a look-up by
-- (robot_class, robot_name, report_title) lets an interrupted upload resume.
-- Titles of any length are kept whole (a cut title would not be found again);
-- an older table is brought up to date with
--   ALTER TABLE raw_report MODIFY report_title LONGTEXT COLLATE utf8mb4_nopad_bin NOT NULL;
CREATE TABLE IF NOT EXISTS raw_report (
  raw_report_id BIGINT NOT NULL AUTO_INCREMENT,
  robot_class   VARCHAR(64) COLLATE utf8mb4_nopad_bin NOT NULL,
  robot_name    VARCHAR(64) COLLATE utf8mb4_nopad_bin NOT NULL,
  report_type   VARCHAR(64) COLLATE utf8mb4_nopad_bin NULL,
  report_title  LONGTEXT COLLATE utf8mb4_nopad_bin NOT NULL,
  report_ctime  DATETIME NULL,
  trans_begin   DATETIME NULL,
  raw_text      LONGTEXT COLLATE utf8mb4_nopad_bin NULL,
  trans_over    DATETIME NULL DEFAULT NULL,
  att_count     INT NOT NULL DEFAULT 0,
  total_size    BIGINT NULL DEFAULT NULL,
  title_hash    BINARY(32) AS (UNHEX(SHA2(report_title, 256))) STORED,
  PRIMARY KEY (raw_report_id),
  UNIQUE KEY uq_raw_report_title (robot_class, robot_name, title_hash),
  KEY ix_raw_report_lookup (robot_class, robot_name, report_title(191))
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- One row per attachment file of a report; a name repeated in one report is
-- stored once.
CREATE TABLE IF NOT EXISTS raw_report_attachments (
  raw_report_id BIGINT NOT NULL,
  file_name     TEXT COLLATE utf8mb4_nopad_bin NOT NULL,
  file_ctime    DATETIME NULL,
  file_size     BIGINT NULL,
  file_data     LONGBLOB NULL,
  name_hash     BINARY(32) AS (UNHEX(SHA2(file_name, 256))) STORED,
  UNIQUE KEY uq_attachment_name (raw_report_id, name_hash)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- Uploaded run-log files; a second upload of the same file replaces the text.
CREATE TABLE IF NOT EXISTS robot_log (
  robot_name VARCHAR(64) COLLATE utf8mb4_nopad_bin NOT NULL,
  log_name   VARCHAR(255) COLLATE utf8mb4_nopad_bin NOT NULL,
  log_text   LONGTEXT COLLATE utf8mb4_nopad_bin NULL,
  PRIMARY KEY (robot_name, log_name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- Commands the server side posts for a robot. The poller reads and marks them
-- once a second by target and group, hence the index.
CREATE TABLE IF NOT EXISTS robot_cmd (
  id                BIGINT NOT NULL AUTO_INCREMENT,
  cmd_code          INT NOT NULL DEFAULT 0,
  cmd_data          TEXT COLLATE utf8mb4_nopad_bin NULL,
  target_robot_cls  VARCHAR(64) COLLATE utf8mb4_nopad_bin NOT NULL,
  target_robot_name VARCHAR(64) COLLATE utf8mb4_nopad_bin NOT NULL,
  mutex_grp         VARCHAR(64) COLLATE utf8mb4_nopad_bin NOT NULL DEFAULT '',
  done_flag         INT NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY ix_robot_cmd_pending (target_robot_cls, target_robot_name, mutex_grp, done_flag)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- Registered robots and the sides and lustres each one can check.
CREATE TABLE IF NOT EXISTS robot_reg (
  robot_class            VARCHAR(64) COLLATE utf8mb4_nopad_bin NOT NULL,
  robot_name             VARCHAR(64) COLLATE utf8mb4_nopad_bin NOT NULL,
  enabled_sides          INT NOT NULL DEFAULT 0,
  checkable_shine_colors TEXT COLLATE utf8mb4_nopad_bin NULL,
  PRIMARY KEY (robot_class, robot_name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- The server connection id last used by each worker thread (REPLACE INTO).
CREATE TABLE IF NOT EXISTS daza_thread (
  thread_name VARCHAR(255) COLLATE utf8mb4_nopad_bin NOT NULL,
  thread_id   BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (thread_name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- Meanings of report state codes. The editor may enter a code with all 64 bits
-- set (hexadecimal), so the column takes 64-bit values; readers use 32 bits.
CREATE TABLE IF NOT EXISTS report_state_code_def (
  state_name       VARCHAR(128) COLLATE utf8mb4_nopad_bin NOT NULL,
  state_group      VARCHAR(255) COLLATE utf8mb4_nopad_bin NOT NULL DEFAULT '',
  state_code       BIGINT NOT NULL,
  state_title      TEXT COLLATE utf8mb4_nopad_bin NULL,
  state_desc_fmt   TEXT COLLATE utf8mb4_nopad_bin NULL,
  fault_class_id   INT NULL,
  fault_class_name VARCHAR(255) COLLATE utf8mb4_nopad_bin NULL,
  handler          VARCHAR(255) COLLATE utf8mb4_nopad_bin NULL,
  notified         TEXT COLLATE utf8mb4_nopad_bin NULL,
  PRIMARY KEY (state_name, state_group, state_code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- Code tables kept by the server side; the client only reads them.
CREATE TABLE IF NOT EXISTS sys_code (
  code       INT NOT NULL,
  code_text  VARCHAR(255) COLLATE utf8mb4_nopad_bin NULL,
  code_class VARCHAR(64) COLLATE utf8mb4_nopad_bin NOT NULL,
  KEY ix_sys_code_class (code_class, code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

CREATE TABLE IF NOT EXISTS robot_fault_responder_role (
  role_id   INT NOT NULL,
  role_name VARCHAR(255) COLLATE utf8mb4_nopad_bin NOT NULL,
  KEY ix_role_order (role_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- ---------------------------------------------------------------------------
-- ERP database (read only for the client)
-- ---------------------------------------------------------------------------
CREATE DATABASE IF NOT EXISTS newcrm
  CHARACTER SET utf8mb3 COLLATE utf8mb3_general_ci;
USE newcrm;

CREATE TABLE IF NOT EXISTS ct_config (
  code  VARCHAR(64) COLLATE utf8mb3_nopad_bin NOT NULL,
  value TEXT COLLATE utf8mb3_nopad_bin NULL,
  PRIMARY KEY (code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb3 COLLATE=utf8mb3_nopad_bin;

-- ---------------------------------------------------------------------------
-- File-server database: published builds, stored in parts
-- ---------------------------------------------------------------------------
CREATE DATABASE IF NOT EXISTS file_lib
  CHARACTER SET utf8mb3 COLLATE utf8mb3_general_ci;
USE file_lib;

-- One row per published file and platform; a new upload keeps the fid.
CREATE TABLE IF NOT EXISTS files (
  fid       INT NOT NULL AUTO_INCREMENT,
  fname     VARCHAR(255) COLLATE utf8mb3_nopad_bin NOT NULL,
  target_os VARCHAR(32) COLLATE utf8mb3_nopad_bin NOT NULL,
  fversion  VARCHAR(64) COLLATE utf8mb3_nopad_bin NULL,
  fnote     TEXT COLLATE utf8mb3_nopad_bin NULL,
  PRIMARY KEY (fid),
  UNIQUE KEY uq_files_name (fname, target_os)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb3 COLLATE=utf8mb3_nopad_bin;

-- A file's content is its parts in ascending part_no; each part at most
-- 65,535 bytes, which a BLOB holds exactly.
CREATE TABLE IF NOT EXISTS file_data (
  fid     INT NOT NULL,
  part_no INT NOT NULL,
  fdata   BLOB NULL,
  PRIMARY KEY (fid, part_no)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb3 COLLATE=utf8mb3_nopad_bin;
