'use strict';
// One-time import of the JSON data file of the server's earlier versions (DATA/db.json):
// accounts, sessions (already stored as digests) and balances, the balances as opening
// ledger rows with the reason "import". It runs only while the database has no users, in one
// transaction; afterwards the file is renamed to db.json.imported.

const fs = require('node:fs');
const path = require('node:path');

const accounts = require('./accounts');
const ledger = require('./ledger');

const kFileName = 'db.json';
const kImportedName = 'db.json.imported';

const text = (value, max = 200) => (typeof value === 'string' ? value.slice(0, max) : '');
const count = (value) => (Number.isSafeInteger(value) && value >= 0 ? value : 0);
const paise = (value) => (Number.isSafeInteger(value) && value > 0 ? value : 0);

function readOldFile(file) {
    const old = JSON.parse(fs.readFileSync(file, 'utf8'));
    if (!old || typeof old !== 'object' || typeof old.users !== 'object' || typeof old.sessions !== 'object') {
        throw new Error(`${file} is not a data file of this server`);
    }
    return old;
}

// Answers the number of accounts imported, or null when there was nothing to import.
async function importOldData(db, { data, nowMs, log = () => {} }) {
    if (!data) return null;
    const file = path.join(data, kFileName);
    if (!fs.existsSync(file)) return null;
    const existing = await db.query('SELECT count(*) AS n FROM users');
    if (Number(existing.rows[0].n) > 0) {
        log(`database: ${file} left alone, the database already has accounts`);
        return null;
    }
    const old = readOldFile(file);
    const users = Object.values(old.users).filter((u) => u && /^[1-9][0-9]{0,15}$/.test(String(u.id)));
    await db.transaction(async (tx) => {
        const mobiles = new Set();
        for (const u of users) {
            // Numbers that were separate accounts before normalisation keep their old text, so
            // that no account and no money is lost; the log names them.
            let mobile = accounts.normaliseMobile(text(u.mobileno, 20)) ?? text(u.mobileno, 20);
            if (mobiles.has(mobile)) {
                log(`database: account ${u.id} keeps its number as stored, "${u.mobileno}" is taken after normalising`);
                mobile = text(u.mobileno, 20);
            }
            mobiles.add(mobile);
            await tx.query(
                `INSERT INTO users (id, mobileno, name, username, email, profilepic, referral_code, total_match,
                     total_win, otp_verified, email_verified, push_status, facebook_id, device)
                 VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14)`,
                [
                    String(u.id),
                    mobile,
                    text(u.name),
                    text(u.username, 20),
                    text(u.email),
                    text(u.profilepic, 500),
                    text(u.referral_code, 16) || `IMP${u.id}`,
                    count(u.total_match),
                    count(u.total_win),
                    u.otp_verified === true,
                    u.email_verified === true,
                    u.push_status === true,
                    text(u.facebook_id),
                    JSON.stringify(u.device && typeof u.device === 'object' ? u.device : {}),
                ],
            );
            await ledger.openAccount(tx, u.id);
            const deposit = paise(u.main_wallet_paise);
            const winnings = paise(u.win_wallet_paise);
            if (deposit > 0)
                await ledger.post(tx, { userId: u.id, balance: 'deposit', amountPaise: deposit, reason: 'import' });
            if (winnings > 0)
                await ledger.post(tx, { userId: u.id, balance: 'winnings', amountPaise: winnings, reason: 'import' });
        }
        for (const u of users) {
            if (/^[1-9][0-9]*$/.test(String(u.referred_by || ''))) {
                await tx.query(
                    'UPDATE users SET referred_by = $2 WHERE id = $1 AND EXISTS (SELECT 1 FROM users WHERE id = $2)',
                    [String(u.id), String(u.referred_by)],
                );
            }
        }
        const ids = new Set(users.map((u) => String(u.id)));
        for (const [digest, session] of Object.entries(old.sessions)) {
            if (!/^[0-9a-f]{64}$/.test(digest) || !session || !ids.has(String(session.userId))) continue;
            // The earlier sessions did not expire; each now runs for a session's lifetime from
            // when it was opened.
            const opened = Date.parse(session.opened_at);
            const openedMs = Number.isFinite(opened) ? opened : nowMs;
            await tx.query(
                'INSERT INTO sessions (token_digest, user_id, opened_at_ms, expires_at_ms) VALUES ($1, $2, $3, $4)',
                [digest, String(session.userId), openedMs, openedMs + accounts.kSessionLifetimeMs],
            );
        }
        // New accounts continue after the highest imported id.
        await tx.query(
            `SELECT setval(pg_get_serial_sequence('users', 'id'), (SELECT COALESCE(max(id), 0) + 1 FROM users), false)`,
        );
    });
    fs.renameSync(file, path.join(data, kImportedName));
    log(`database: imported ${users.length} accounts from ${kFileName}`);
    return users.length;
}

module.exports = { importOldData };
