-- Accounts, sessions, sign-in state and money. Amounts are integer paise; times that the
-- server's clock decides (expiry, locks, rate windows) are its milliseconds since the epoch.

CREATE TABLE users (
    id BIGSERIAL PRIMARY KEY,
    mobileno TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL DEFAULT '',
    username TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    profilepic TEXT NOT NULL DEFAULT '',
    referral_code TEXT NOT NULL UNIQUE,
    referred_by BIGINT REFERENCES users (id),
    total_match INTEGER NOT NULL DEFAULT 0,
    total_win INTEGER NOT NULL DEFAULT 0,
    otp_verified BOOLEAN NOT NULL DEFAULT false,
    email_verified BOOLEAN NOT NULL DEFAULT false,
    push_status BOOLEAN NOT NULL DEFAULT false,
    facebook_id TEXT NOT NULL DEFAULT '',
    device JSONB NOT NULL DEFAULT '{}',
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);

-- User names are unique whatever their letter case; an account without one yet has ''.
CREATE UNIQUE INDEX users_username_key ON users (lower(username)) WHERE username <> '';

-- A session is known by the SHA-256 digest of its token, never by the token itself.
CREATE TABLE sessions (
    token_digest TEXT PRIMARY KEY,
    user_id BIGINT NOT NULL REFERENCES users (id),
    opened_at_ms BIGINT NOT NULL,
    expires_at_ms BIGINT NOT NULL
);
CREATE INDEX sessions_user_id ON sessions (user_id);

-- The code waiting for a number; a new request replaces it.
CREATE TABLE pending_otps (
    mobileno TEXT PRIMARY KEY,
    code TEXT NOT NULL,
    expires_at_ms BIGINT NOT NULL,
    device JSONB NOT NULL DEFAULT '{}'
);

-- Wrong tries of a number outlive its codes, so asking for a new code does not clear them.
CREATE TABLE otp_guards (
    mobileno TEXT PRIMARY KEY,
    wrong_tries INTEGER NOT NULL DEFAULT 0,
    last_wrong_ms BIGINT NOT NULL DEFAULT 0,
    locked_until_ms BIGINT NOT NULL DEFAULT 0
);

-- Fixed-window request counters, by key ("otp-mobile:<number>", "otp-address:<ip>").
CREATE TABLE rate_limits (
    key TEXT PRIMARY KEY,
    window_start_ms BIGINT NOT NULL,
    count INTEGER NOT NULL
);

-- The two balances of a user. The database itself refuses a negative balance.
CREATE TABLE balances (
    user_id BIGINT PRIMARY KEY REFERENCES users (id),
    deposit_paise BIGINT NOT NULL DEFAULT 0 CONSTRAINT deposit_not_negative CHECK (deposit_paise >= 0),
    winnings_paise BIGINT NOT NULL DEFAULT 0 CONSTRAINT winnings_not_negative CHECK (winnings_paise >= 0)
);

-- Every change of a balance, written in the transaction that changes it: a balance is the
-- sum of its rows.
CREATE TABLE ledger (
    id BIGSERIAL PRIMARY KEY,
    user_id BIGINT NOT NULL REFERENCES users (id),
    balance TEXT NOT NULL CHECK (balance IN ('deposit', 'winnings')),
    amount_paise BIGINT NOT NULL CHECK (amount_paise <> 0),
    reason TEXT NOT NULL CHECK (reason <> ''),
    ref TEXT NOT NULL DEFAULT '',
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX ledger_user_id ON ledger (user_id, id);
