'use strict';
// Accounts and sessions. Users leave this module with `id` as a decimal string.

const crypto = require('node:crypto');

const { parsePhoneNumberFromString } = require('libphonenumber-js/max');

const ledger = require('./ledger');

const kSessionLifetimeMs = 30 * 24 * 60 * 60 * 1000;
// The country of a number written without one.
const kHomeCountry = 'IN';
const kMaxMobileChars = 40;
const kUserColumns = `id::text AS id, mobileno, name, username, email, profilepic, referral_code,
    referred_by::text AS referred_by, total_match, total_win, otp_verified, email_verified,
    push_status, facebook_id`;

// Session tokens are stored as their SHA-256 digest: a copy of the database does not hand out
// working sessions.
function tokenDigest(token) {
    return crypto.createHash('sha256').update(String(token)).digest('hex');
}

// A mobile number as one account knows it: its E.164 form ("+919876543210"), read by
// libphonenumber with India as the country of a number written without one, so that
// "98765 43210", "+91-098765-43210", "0091 9876543210" and "91 0 9876543210" are one account.
// Null for text that is not a valid number.
function normaliseMobile(text) {
    if (typeof text !== 'string' || text.length > kMaxMobileChars) return null;
    const parsed = parsePhoneNumberFromString(text, kHomeCountry);
    return parsed && parsed.isValid() ? parsed.number : null;
}

function toUser(row) {
    if (!row) return null;
    return { ...row, total_match: Number(row.total_match), total_win: Number(row.total_win) };
}

async function userById(db, id) {
    const found = await db.query(`SELECT ${kUserColumns} FROM users WHERE id = $1`, [String(id)]);
    return toUser(found.rows[0]);
}

async function userByMobile(db, mobile) {
    const found = await db.query(`SELECT ${kUserColumns} FROM users WHERE mobileno = $1`, [mobile]);
    return toUser(found.rows[0]);
}

async function userByUsername(db, username) {
    const found = await db.query(
        `SELECT ${kUserColumns} FROM users WHERE lower(username) = lower($1) AND username <> ''`,
        [username],
    );
    return toUser(found.rows[0]);
}

async function userByReferralCode(db, code) {
    const found = await db.query(`SELECT ${kUserColumns} FROM users WHERE referral_code = upper($1)`, [code]);
    return toUser(found.rows[0]);
}

// A new account for a verified number, opened with the demo balance as a "welcome" ledger row.
async function createUser(tx, { mobile, demoBalancePaise, device = {} }) {
    for (;;) {
        const code = crypto.randomBytes(4).toString('hex').toUpperCase();
        const taken = await tx.query('SELECT 1 FROM users WHERE referral_code = $1', [code]);
        if (taken.rows.length > 0) continue;
        const created = await tx.query(
            `INSERT INTO users (mobileno, referral_code, otp_verified, device) VALUES ($1, $2, true, $3)
             RETURNING ${kUserColumns}`,
            [mobile, code, JSON.stringify(device)],
        );
        const user = toUser(created.rows[0]);
        await ledger.openAccount(tx, user.id);
        if (demoBalancePaise > 0) {
            await ledger.post(tx, {
                userId: user.id,
                balance: 'deposit',
                amountPaise: demoBalancePaise,
                reason: 'welcome',
            });
        }
        return user;
    }
}

// A fresh session; the token itself is returned and never stored.
async function openSession(tx, userId, nowMs) {
    const token = crypto.randomBytes(24).toString('base64url');
    await tx.query(
        'INSERT INTO sessions (token_digest, user_id, opened_at_ms, expires_at_ms) VALUES ($1, $2, $3, $4)',
        [tokenDigest(token), String(userId), nowMs, nowMs + kSessionLifetimeMs],
    );
    return token;
}

// The user of a session token, or null for an unknown or expired one. `nowMs` defaults to
// the server clock the database handle was given (db.now), else the wall clock.
async function userForToken(db, token, nowMs = db.now ? db.now() : Date.now()) {
    if (typeof token !== 'string' || token === '' || token.length > 200) return null;
    const digest = tokenDigest(token);
    const found = await db.query(
        'SELECT user_id::text AS user_id, expires_at_ms FROM sessions WHERE token_digest = $1',
        [digest],
    );
    const session = found.rows[0];
    if (!session) return null;
    if (Number(session.expires_at_ms) <= nowMs) {
        await db.query('DELETE FROM sessions WHERE token_digest = $1', [digest]);
        return null;
    }
    return userById(db, session.user_id);
}

// Ends the session of a token; answers whether there was one.
async function closeSession(db, token) {
    if (typeof token !== 'string' || token === '' || token.length > 200) return false;
    const gone = await db.query('DELETE FROM sessions WHERE token_digest = $1 RETURNING user_id', [tokenDigest(token)]);
    return gone.rows.length > 0;
}

module.exports = {
    closeSession,
    tokenDigest,
    normaliseMobile,
    userById,
    userByMobile,
    userByUsername,
    userByReferralCode,
    createUser,
    openSession,
    userForToken,
    kSessionLifetimeMs,
};
