-- Accounts, the devices that hold them, saved games, achievements and leaderboards.
-- A device proves itself with a random token; only the token's SHA-256 is kept, so a copy of
-- the database gives no way in.
CREATE TABLE accounts (
  id         bigserial PRIMARY KEY,
  name       text NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE devices (
  token_hash bytea PRIMARY KEY,
  account_id bigint NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX devices_by_account ON devices (account_id);

-- One-time codes that let a second device join an account. A code is spent on use.
CREATE TABLE link_codes (
  code       text PRIMARY KEY,
  account_id bigint NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  expires_at timestamptz NOT NULL
);
CREATE INDEX link_codes_by_expiry ON link_codes (expires_at);

-- Failed joins by address, so a code cannot be guessed by trying them all.
CREATE TABLE join_failures (
  address text NOT NULL,
  at      timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX join_failures_by_address ON join_failures (address, at);

CREATE TABLE saved_games (
  account_id bigint NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  name       text NOT NULL,
  data       text NOT NULL,
  version    bigint NOT NULL CHECK (version > 0),
  level      integer NOT NULL,
  updated_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (account_id, name)
);

CREATE TABLE achievements (
  account_id bigint NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  id         text NOT NULL,
  unlocked   boolean NOT NULL DEFAULT false,
  steps      integer NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, id)
);

-- Request ids already applied, so a retried increment counts once.
CREATE TABLE applied_requests (
  account_id bigint NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  request_id text NOT NULL,
  applied_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (account_id, request_id)
);

-- A player's best score per board, ranked by score then account id, highest first (the
-- index serves both directions). A rank is one plus the players above a score: the
-- per-score counts make that a sum over distinct scores (levels: a few thousand at most),
-- not a count over every player.
CREATE TABLE scores (
  board      text NOT NULL,
  account_id bigint NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  score      bigint NOT NULL,
  updated_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (board, account_id)
);
CREATE INDEX scores_by_rank ON scores (board, score, account_id);

CREATE TABLE score_counts (
  board   text NOT NULL,
  score   bigint NOT NULL,
  players bigint NOT NULL CHECK (players >= 0),
  PRIMARY KEY (board, score)
);
