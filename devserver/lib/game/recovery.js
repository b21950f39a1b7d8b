'use strict';
// Start-up repair of entry fees: a fee belongs to a table that started. Fees whose table is
// missing or never reached "started" (a crash between the charge and the start, or a table
// written half) go back to the balance they came from, and the table is marked aborted. Safe
// to run again: only what is still owed is refunded.

const ledger = require('../db/ledger');

const kFeeReason = 'table_fee';
const kRefundReason = 'table_refund';
// Any fixed number: two servers starting on one database do not refund twice.
const kRecoveryLock = 7342002;

// Refunds what unstarted tables still hold; returns [{ userId, balance, ref, amountPaise }].
async function refundUnstartedTables(db) {
    return db.transaction(async (tx) => {
        await tx.query('SELECT pg_advisory_xact_lock($1)', [kRecoveryLock]);
        const owed = await tx.query(
            `SELECT l.user_id::text AS user_id, l.balance, l.ref, SUM(l.amount_paise)::text AS net
               FROM ledger l
              WHERE l.reason IN ($1, $2)
                AND NOT EXISTS (SELECT 1 FROM game_tables t
                                 WHERE t.id::text = l.ref AND t.state IN ('started', 'finished', 'disposed'))
              GROUP BY l.user_id, l.balance, l.ref
             HAVING SUM(l.amount_paise) < 0
              ORDER BY l.ref, l.user_id, l.balance`,
            [kFeeReason, kRefundReason],
        );
        const refunds = [];
        for (const row of owed.rows) {
            const amountPaise = -Number(row.net);
            await ledger.credit(tx, {
                userId: row.user_id,
                balance: row.balance,
                amountPaise,
                reason: kRefundReason,
                ref: row.ref,
            });
            refunds.push({ userId: row.user_id, balance: row.balance, ref: row.ref, amountPaise });
        }
        await tx.query(
            `UPDATE game_tables SET state = 'aborted' WHERE state = 'charged'`,
        );
        return refunds;
    });
}

module.exports = { refundUnstartedTables, kFeeReason, kRefundReason };
