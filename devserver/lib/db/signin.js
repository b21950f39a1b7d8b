'use strict';
// Mobile sign-in with one-time passwords: codes, their expiry, request limits per number and
// per client address, and the lock of a number after too many wrong codes.

const crypto = require('node:crypto');

const accounts = require('./accounts');

const kOtpLifetimeMs = 5 * 60 * 1000;
const kOtpMaxWrongTries = 5;
const kOtpLockMs = 15 * 60 * 1000;
// Wrong tries are forgotten this long after the last one, so that old typing slips do not
// add up to a lock months later.
const kOtpWrongTryMemoryMs = 15 * 60 * 1000;
const kOtpPerNumber = { limit: 5, windowMs: 15 * 60 * 1000 };
const kOtpPerAddress = { limit: 30, windowMs: 60 * 60 * 1000 };
// Code checks from one client address: a few tries for each code the address may request.
const kVerifyPerAddress = { limit: 100, windowMs: 60 * 60 * 1000 };
// The answer to a code that is wrong and to a number with no code waiting alike, so that the
// answers do not tell which numbers are signing in.
const kInvalidOtp = 'Invalid OTP';

function minutesLeft(ms) {
    return Math.max(1, Math.ceil(ms / 60000));
}

function lockedMessage(untilMs, nowMs) {
    const minutes = minutesLeft(untilMs - nowMs);
    return `Too many wrong attempts. This number is locked; please try again in ${minutes} minute${minutes === 1 ? '' : 's'}`;
}

function sameCode(expected, given) {
    const a = Buffer.from(expected);
    const b = Buffer.from(given);
    return a.length === b.length && crypto.timingSafeEqual(a, b);
}

// Counts one request against a fixed window; answers the milliseconds until the window
// reopens when the request is over the limit, else 0. Refused requests count too, so a
// client that keeps asking stays refused until its window ends.
async function countRequest(tx, key, { limit, windowMs }, nowMs) {
    const counted = await tx.query(
        `INSERT INTO rate_limits (key, window_start_ms, count) VALUES ($1, $2, 1)
         ON CONFLICT (key) DO UPDATE SET
             window_start_ms = CASE WHEN rate_limits.window_start_ms + $3 <= $2 THEN $2 ELSE rate_limits.window_start_ms END,
             count = CASE WHEN rate_limits.window_start_ms + $3 <= $2 THEN 1 ELSE rate_limits.count + 1 END
         RETURNING window_start_ms, count`,
        [key, nowMs, windowMs],
    );
    const row = counted.rows[0];
    return Number(row.count) > limit ? Number(row.window_start_ms) + windowMs - nowMs : 0;
}

// The guard row of a number, locked for this transaction (created when missing).
async function lockGuard(tx, mobile) {
    await tx.query('INSERT INTO otp_guards (mobileno) VALUES ($1) ON CONFLICT (mobileno) DO NOTHING', [mobile]);
    const found = await tx.query(
        'SELECT wrong_tries, last_wrong_ms, locked_until_ms FROM otp_guards WHERE mobileno = $1 FOR UPDATE',
        [mobile],
    );
    const row = found.rows[0];
    return {
        wrongTries: Number(row.wrong_tries),
        lastWrongMs: Number(row.last_wrong_ms),
        lockedUntilMs: Number(row.locked_until_ms),
    };
}

// Stores a new code for the number (replacing an older one) and answers it, or answers
// { refused: message }. Counters are written even when the request is refused. With a fixed
// code (a loopback test server, whose scripted clients all share one address) the limit per
// address does not apply; the limits per number do.
async function requestOtp(db, { mobile, address, device, nowMs, fixedOtp = null }) {
    return db.transaction(async (tx) => {
        const addressWait = fixedOtp ? 0 : await countRequest(tx, `otp-address:${address}`, kOtpPerAddress, nowMs);
        if (addressWait > 0) {
            return {
                refused: `Too many OTP requests from this network. Please try again in ${minutesLeft(addressWait)} minutes`,
            };
        }
        const guard = await lockGuard(tx, mobile);
        if (guard.lockedUntilMs > nowMs) return { refused: lockedMessage(guard.lockedUntilMs, nowMs) };
        const numberWait = await countRequest(tx, `otp-mobile:${mobile}`, kOtpPerNumber, nowMs);
        if (numberWait > 0) {
            return {
                refused: `Too many OTP requests for this number. Please try again in ${minutesLeft(numberWait)} minutes`,
            };
        }
        const code = fixedOtp || String(crypto.randomInt(0, 1000000)).padStart(6, '0');
        await tx.query(
            `INSERT INTO pending_otps (mobileno, code, expires_at_ms, device) VALUES ($1, $2, $3, $4)
             ON CONFLICT (mobileno) DO UPDATE SET code = $2, expires_at_ms = $3, device = $4`,
            [mobile, code, nowMs + kOtpLifetimeMs, JSON.stringify(device)],
        );
        return { code };
    });
}

// Checks a code. On success the code is spent, the number's wrong tries are cleared, the
// account is found or created, and a session is opened: answers { user, token, created }.
// Otherwise answers { refused: message }, with the wrong try recorded.
// Checks from one address are limited too (not on a loopback test server with a fixed code,
// whose scripted clients all share one address).
async function verifyOtp(db, { mobile, otp, nowMs, demoBalancePaise, address = null, fixedOtp = null }) {
    return db.transaction(async (tx) => {
        if (address !== null && !fixedOtp) {
            const addressWait = await countRequest(tx, `otp-verify-address:${address}`, kVerifyPerAddress, nowMs);
            if (addressWait > 0) {
                return {
                    refused: `Too many OTP checks from this network. Please try again in ${minutesLeft(addressWait)} minutes`,
                };
            }
        }
        const guard = await lockGuard(tx, mobile);
        if (guard.lockedUntilMs > nowMs) return { refused: lockedMessage(guard.lockedUntilMs, nowMs) };
        // A lock that has run out starts the count again, and so does a long pause.
        const forgotten = guard.lockedUntilMs > 0 || nowMs - guard.lastWrongMs >= kOtpWrongTryMemoryMs;
        const wrongTries = forgotten ? 0 : guard.wrongTries;
        const found = await tx.query(
            'SELECT code, expires_at_ms, device FROM pending_otps WHERE mobileno = $1 FOR UPDATE',
            [mobile],
        );
        const pending = found.rows[0];
        if (!pending) return { refused: kInvalidOtp };
        if (nowMs > Number(pending.expires_at_ms)) {
            await tx.query('DELETE FROM pending_otps WHERE mobileno = $1', [mobile]);
            return { refused: 'OTP expired. Please request a new one' };
        }
        if (!sameCode(pending.code, otp)) {
            const tries = wrongTries + 1;
            if (tries >= kOtpMaxWrongTries) {
                await tx.query('DELETE FROM pending_otps WHERE mobileno = $1', [mobile]);
                await tx.query('UPDATE otp_guards SET wrong_tries = 0, locked_until_ms = $2 WHERE mobileno = $1', [
                    mobile,
                    nowMs + kOtpLockMs,
                ]);
                return { refused: lockedMessage(nowMs + kOtpLockMs, nowMs) };
            }
            await tx.query(
                'UPDATE otp_guards SET wrong_tries = $2, last_wrong_ms = $3, locked_until_ms = 0 WHERE mobileno = $1',
                [mobile, tries, nowMs],
            );
            return { refused: kInvalidOtp };
        }
        await tx.query('DELETE FROM pending_otps WHERE mobileno = $1', [mobile]);
        await tx.query('DELETE FROM otp_guards WHERE mobileno = $1', [mobile]);
        const device = typeof pending.device === 'string' ? JSON.parse(pending.device) : pending.device;
        let user = await accounts.userByMobile(tx, mobile);
        const created = !user;
        if (user) {
            await tx.query('UPDATE users SET device = $2, otp_verified = true WHERE id = $1', [
                user.id,
                JSON.stringify(device),
            ]);
            user.otp_verified = true;
        } else {
            user = await accounts.createUser(tx, { mobile, demoBalancePaise, device });
        }
        const token = await accounts.openSession(tx, user.id, nowMs);
        return { user, token, created };
    });
}

// Deletes what can no longer matter: spent windows, run-out locks and forgotten tries, expired
// codes and sessions. Answers the number of rows deleted.
async function sweep(db, nowMs) {
    const longestWindow = Math.max(kOtpPerNumber.windowMs, kOtpPerAddress.windowMs, kVerifyPerAddress.windowMs);
    const statements = [
        ['DELETE FROM rate_limits WHERE window_start_ms + $1 <= $2', [longestWindow, nowMs]],
        [
            'DELETE FROM otp_guards WHERE locked_until_ms <= $2 AND last_wrong_ms + $1 <= $2',
            [kOtpWrongTryMemoryMs, nowMs],
        ],
        ['DELETE FROM pending_otps WHERE expires_at_ms < $1', [nowMs]],
        ['DELETE FROM sessions WHERE expires_at_ms <= $1', [nowMs]],
    ];
    let deleted = 0;
    for (const [sql, params] of statements) {
        const result = await db.query(`WITH gone AS (${sql} RETURNING 1) SELECT count(*) AS n FROM gone`, params);
        deleted += Number(result.rows[0].n);
    }
    return deleted;
}

module.exports = {
    requestOtp,
    sweep,
    kOtpWrongTryMemoryMs,
    verifyOtp,
    kOtpLifetimeMs,
    kOtpMaxWrongTries,
    kOtpLockMs,
    kOtpPerNumber,
    kOtpPerAddress,
    kVerifyPerAddress,
};
