'use strict';
// The end-of-run check of a back end's database: no table left running, every balance equal
// to the sum of its ledger rows, and no money made or lost. Money enters only as welcome,
// import and house float rows; entry fees, refunds, prizes and commission move it between
// accounts. A finished table's fees are its prizes (as the prize split says) and its one
// commission row exactly; an aborted table gives every fee back and pays nothing.

const { prizeSplit } = require('../../lib/realtime/prizes');

const kFundingReasons = ['welcome', 'import', 'house_float'];
const kFeeReason = 'table_fee';
const kRefundReason = 'table_refund';
const kPrizeReason = 'table_prize';
const kCommissionReason = 'commission';
const kStuckStates = ['started', 'waiting', 'charged'];
// Problems listed in full up to this many; the rest are counted.
const kMaxListed = 20;

// { ok, problems: [text], figures } for the database `db`, whose tables paid prizes with
// `commissionPercent`.
async function auditMoney(db, { commissionPercent }) {
    const problems = [];
    const note = (text) => problems.push(text);

    const stuck = await db.query(
        `SELECT state, count(*)::int AS n FROM game_tables WHERE state = ANY($1) GROUP BY state ORDER BY state`,
        [kStuckStates],
    );
    for (const row of stuck.rows) note(`${row.n} table(s) left in state '${row.state}'`);

    const mismatched = await db.query(
        `SELECT b.user_id::text AS user_id, b.deposit_paise::text AS deposit, b.winnings_paise::text AS winnings,
                COALESCE(SUM(l.amount_paise) FILTER (WHERE l.balance = 'deposit'), 0)::text AS deposit_sum,
                COALESCE(SUM(l.amount_paise) FILTER (WHERE l.balance = 'winnings'), 0)::text AS winnings_sum
           FROM balances b LEFT JOIN ledger l ON l.user_id = b.user_id
          GROUP BY b.user_id, b.deposit_paise, b.winnings_paise
         HAVING b.deposit_paise <> COALESCE(SUM(l.amount_paise) FILTER (WHERE l.balance = 'deposit'), 0)
             OR b.winnings_paise <> COALESCE(SUM(l.amount_paise) FILTER (WHERE l.balance = 'winnings'), 0)
          ORDER BY b.user_id`,
    );
    for (const row of mismatched.rows) {
        note(
            `user ${row.user_id}: balances ${row.deposit}/${row.winnings} paise, ledger sums ` +
                `${row.deposit_sum}/${row.winnings_sum}`,
        );
    }

    const reasons = await db.query(
        `SELECT reason, count(*)::int AS n, SUM(amount_paise)::text AS paise
           FROM ledger GROUP BY reason ORDER BY reason`,
    );
    const byReason = Object.fromEntries(reasons.rows.map((r) => [r.reason, { rows: r.n, paise: Number(r.paise) }]));
    const known = [...kFundingReasons, kFeeReason, kRefundReason, kPrizeReason, kCommissionReason];
    for (const reason of Object.keys(byReason)) {
        if (!known.includes(reason)) note(`ledger rows of an unknown reason '${reason}'`);
    }

    // Each table's fees, refunds, prizes and commission, from the rows that name it.
    const tables = await db.query(
        `SELECT t.id::text AS id, t.state, t.players, t.winners, t.fee_paise::text AS fee_paise,
                (SELECT count(*)::int FROM table_seats s WHERE s.table_id = t.id) AS seats,
                COALESCE(SUM(-l.amount_paise) FILTER (WHERE l.reason = $1), 0)::text AS fees,
                COALESCE(SUM(l.amount_paise) FILTER (WHERE l.reason = $2), 0)::text AS refunds,
                COALESCE(SUM(l.amount_paise) FILTER (WHERE l.reason = $3), 0)::text AS prizes,
                COALESCE(SUM(l.amount_paise) FILTER (WHERE l.reason = $4), 0)::text AS commission,
                count(l.*) FILTER (WHERE l.reason = $4)::int AS commission_rows
           FROM game_tables t LEFT JOIN ledger l ON l.ref = t.id::text
          GROUP BY t.id ORDER BY t.id`,
        [kFeeReason, kRefundReason, kPrizeReason, kCommissionReason],
    );
    let finished = 0;
    for (const t of tables.rows) {
        const [feePaise, fees, refunds, prizes, commission] = [t.fee_paise, t.fees, t.refunds, t.prizes, t.commission].map(
            Number,
        );
        if (fees !== t.seats * feePaise) note(`table ${t.id}: ${fees} paise of fees for ${t.seats} seats`);
        if (t.state === 'aborted') {
            if (refunds !== fees || prizes !== 0 || t.commission_rows !== 0) {
                note(
                    `table ${t.id} (aborted): fees ${fees}, refunds ${refunds}, prizes ${prizes}, ` +
                        `commission ${commission} paise`,
                );
            }
            continue;
        }
        if (t.state !== 'finished') continue;
        finished += 1;
        const split = prizeSplit({
            players: t.players,
            winners: t.winners,
            feeRupees: feePaise / 100,
            commissionPercent,
        });
        const owed = split.reduce((sum, place) => sum + place.amount * 100, 0);
        if (refunds !== 0 || prizes !== owed) {
            note(`table ${t.id} (finished): prizes ${prizes} paise, ${owed} owed; refunds ${refunds}`);
        }
        if (fees !== prizes + commission || t.commission_rows > 1 || (commission > 0) !== (t.commission_rows === 1)) {
            note(
                `table ${t.id} (finished): fees ${fees} paise, prizes ${prizes} and commission ${commission} ` +
                    `in ${t.commission_rows} row(s)`,
            );
        }
    }

    // The commission account holds the commission rows and nothing else.
    const account = await db.query(
        `SELECT u.id::text AS id, (b.deposit_paise + b.winnings_paise)::text AS held,
                (SELECT COALESCE(SUM(l.amount_paise), 0) FROM ledger l
                  WHERE l.user_id = u.id AND l.reason = $1)::text AS booked
           FROM users u JOIN balances b ON b.user_id = u.id WHERE u.is_commission`,
        [kCommissionReason],
    );
    const commissionPaise = byReason[kCommissionReason]?.paise ?? 0;
    if (account.rows.length !== 1) {
        note(`${account.rows.length} commission accounts`);
    } else {
        const [held, booked] = [account.rows[0].held, account.rows[0].booked].map(Number);
        if (held !== booked || booked !== commissionPaise) {
            note(
                `commission account ${account.rows[0].id}: holds ${held} paise, ${booked} booked to it, ` +
                    `${commissionPaise} booked in all`,
            );
        }
    }

    const funded = kFundingReasons.reduce((sum, reason) => sum + (byReason[reason]?.paise ?? 0), 0);
    const held = await db.query(
        'SELECT COALESCE(SUM(deposit_paise + winnings_paise), 0)::text AS paise, count(*)::int AS n FROM balances',
    );
    const balancesPaise = Number(held.rows[0].paise);
    if (balancesPaise !== funded) note(`money: balances ${balancesPaise} paise, but ${funded} paid in`);
    const listed = problems.slice(0, kMaxListed);
    if (problems.length > kMaxListed) listed.push(`... and ${problems.length - kMaxListed} more`);
    return {
        ok: problems.length === 0,
        problems: listed,
        figures: {
            accounts: held.rows[0].n,
            tablesFinished: finished,
            tablesAborted: tables.rows.filter((t) => t.state === 'aborted').length,
            paidInPaise: funded,
            balancesPaise,
            commissionPaise,
            byReason,
        },
    };
}

// Prize paise and finished games per account, keyed by mobile number: what the ledger says
// each player won, to hold against what the clients reported.
async function winningsByMobile(db) {
    const found = await db.query(
        `SELECT u.mobileno,
                (SELECT COALESCE(SUM(l.amount_paise), 0) FROM ledger l
                  WHERE l.user_id = u.id AND l.reason = $1)::text AS prizes,
                (SELECT count(*) FROM table_seats s JOIN game_tables t ON t.id = s.table_id
                  WHERE s.user_id = u.id AND t.state = 'finished')::int AS games
           FROM users u`,
        [kPrizeReason],
    );
    return new Map(found.rows.map((r) => [r.mobileno, { prizePaise: Number(r.prizes), games: r.games }]));
}

// The money of a deployment that may still be playing: every balance the sum of its rows, the
// finished and called off tables square (as auditMoney checks them), a table in play holding
// its fees and nothing paid out of them yet (it pays in the step that ends it), and the
// balances plus those fees equal to `seededPaise`, what the accounts were opened with. Read in
// one snapshot of `db` (the caller's transaction), so a step that moves money is seen whole or
// not at all. { ok, problems, figures: { seededPaise, balancesPaise, inPlayPaise, tablesInPlay } }.
async function auditLedger(db, { seededPaise, commissionPercent }) {
    const audit = await auditMoney(db, { commissionPercent });
    // Tables left playing, and balances short of what was paid in by what they hold, are what
    // a deployment in play shows; the sum below accounts for them.
    const problems = audit.problems.filter((p) => !/table\(s\) left in state|^money: balances/.test(p));
    const inPlay = await db.query(
        `SELECT t.id::text AS id,
                COALESCE(SUM(-l.amount_paise) FILTER (WHERE l.reason = $2), 0)::text AS fees,
                COALESCE(SUM(l.amount_paise) FILTER (WHERE l.reason <> $2), 0)::text AS paid_out
           FROM game_tables t LEFT JOIN ledger l ON l.ref = t.id::text
          WHERE t.state = ANY($1)
          GROUP BY t.id ORDER BY t.id`,
        [kStuckStates, kFeeReason],
    );
    let inPlayPaise = 0;
    for (const t of inPlay.rows) {
        inPlayPaise += Number(t.fees);
        if (Number(t.paid_out) !== 0) {
            problems.push(`table ${t.id} (in play): ${t.paid_out} paise paid out of its fees`);
        }
    }
    const { balancesPaise } = audit.figures;
    if (balancesPaise + inPlayPaise !== seededPaise) {
        problems.push(
            `money: balances ${balancesPaise} paise and ${inPlayPaise} in play at ${inPlay.rows.length} ` +
                `table(s), but ${seededPaise} seeded`,
        );
    }
    return {
        ok: problems.length === 0,
        problems,
        figures: { seededPaise, balancesPaise, inPlayPaise, tablesInPlay: inPlay.rows.length },
    };
}

module.exports = { auditLedger, auditMoney, winningsByMobile };
