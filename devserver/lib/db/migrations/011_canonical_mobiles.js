'use strict';
// Every account's number in its E.164 form (lib/db/accounts.js normaliseMobile). Numbers that
// were written in several ways opened several accounts; nothing is merged here: of the
// accounts whose numbers are one number, the one that already holds the E.164 form, else the
// oldest, takes it and signs in with it from now on, and every other keeps its number as
// stored, its balances and its history. Each such account, and each number that does not read
// as one, is listed in mobile_duplicates and named in the log, for a person to settle.

const { normaliseMobile } = require('../accounts');

async function up(tx, log) {
    await tx.query(`CREATE TABLE mobile_duplicates (
        user_id BIGINT PRIMARY KEY REFERENCES users (id),
        mobileno TEXT NOT NULL,
        canonical TEXT,
        held_by BIGINT REFERENCES users (id),
        found_at TIMESTAMPTZ NOT NULL DEFAULT now()
    )`);
    const { rows } = await tx.query(
        'SELECT id::text AS id, mobileno FROM users WHERE NOT is_house AND NOT is_commission ORDER BY id',
    );
    const groups = new Map();
    for (const row of rows) {
        const canonical = normaliseMobile(row.mobileno);
        if (canonical === null) {
            await tx.query('INSERT INTO mobile_duplicates (user_id, mobileno) VALUES ($1, $2)', [row.id, row.mobileno]);
            log(`database: account ${row.id} keeps its number "${row.mobileno}", which is not a valid number`);
            continue;
        }
        if (!groups.has(canonical)) groups.set(canonical, []);
        groups.get(canonical).push(row);
    }
    for (const [canonical, accounts] of groups) {
        const holder = accounts.find((a) => a.mobileno === canonical) ?? accounts[0];
        if (holder.mobileno !== canonical) {
            await tx.query('UPDATE users SET mobileno = $2 WHERE id = $1', [holder.id, canonical]);
        }
        const others = accounts.filter((a) => a !== holder);
        for (const other of others) {
            await tx.query('INSERT INTO mobile_duplicates (user_id, mobileno, canonical, held_by) VALUES ($1, $2, $3, $4)', [
                other.id,
                other.mobileno,
                canonical,
                holder.id,
            ]);
        }
        if (others.length > 0) {
            log(
                `database: ${canonical} has ${accounts.length} accounts (${accounts.map((a) => `${a.id} "${a.mobileno}"`).join(', ')}): ` +
                    `${holder.id} signs in with it, nothing merged`,
            );
        }
    }
    // Codes waiting under the old forms lapse; the next request stores one under the new form.
    await tx.query('DELETE FROM pending_otps');
    const guards = await tx.query('SELECT mobileno FROM otp_guards');
    for (const { mobileno } of guards.rows) {
        const canonical = normaliseMobile(mobileno);
        if (canonical === null || canonical === mobileno) continue;
        await tx.query(
            `INSERT INTO otp_guards (mobileno, wrong_tries, last_wrong_ms, locked_until_ms)
             SELECT $2, wrong_tries, last_wrong_ms, locked_until_ms FROM otp_guards WHERE mobileno = $1
             ON CONFLICT (mobileno) DO NOTHING`,
            [mobileno, canonical],
        );
        await tx.query('DELETE FROM otp_guards WHERE mobileno = $1', [mobileno]);
    }
}

module.exports = { up };
