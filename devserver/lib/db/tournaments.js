'use strict';
// Tournaments in the database: creation, registration (the fee through the ledger), the
// start that forms the tables, cancellation with refunds, completion and settlement, and the
// answers of the tournament paths. Money is paise here; the answers speak whole rupees.
//   upcoming -> ongoing -> completed -> settled     (or upcoming -> cancelled)
// Score of an entry: 100 for each player it finished ahead of at its table (the last at a table
// scores 0, the first of four 300). The ranking orders by score, then by who finished first,
// then by registration.

const ledger = require('./ledger');
const { commissionBasisPoints } = require('../realtime/prizes');

const kFeeReason = 'tournament_fee';
const kRefundReason = 'tournament_refund';
const kPrizeReason = 'tournament_prize';
const kCommissionReason = 'commission';
const kPointsPerPlaceAhead = 100;
const kMaxPaidPlaces = 10;
const kMaxNameLength = 60;

const refOf = (id) => `tournament:${id}`;

// Why a tournament of these settings cannot be made, or null.
function settingsProblem(s) {
    if (typeof s.name !== 'string' || s.name.trim() === '' || s.name.length > kMaxNameLength) {
        return `a name of 1 to ${kMaxNameLength} characters`;
    }
    if (!Number.isInteger(s.entryFee) || s.entryFee < 1 || s.entryFee > 100000) return 'an entry fee of 1 to 100000 rupees';
    if (!Number.isInteger(s.noOfPlayers) || s.noOfPlayers < 2 || s.noOfPlayers > 4) return '2 to 4 players per table';
    if (!Array.isArray(s.prizeShares) || s.prizeShares.length < 1 || s.prizeShares.length > kMaxPaidPlaces) {
        return `prize shares for 1 to ${kMaxPaidPlaces} places`;
    }
    if (!s.prizeShares.every((share) => Number.isInteger(share) && share > 0)) return 'whole positive prize shares';
    if (s.prizeShares.reduce((sum, share) => sum + share, 0) !== 100) return 'prize shares adding up to 100';
    if (!Number.isInteger(s.maxPlayers) || s.maxPlayers < 2 || s.maxPlayers > 10000) return 'at most 2 to 10000 players';
    if (!Number.isInteger(s.minPlayers) || s.minPlayers <= s.prizeShares.length || s.minPlayers > s.maxPlayers) {
        return 'more players at least than paid places, and no more than the most players';
    }
    if (!Number.isSafeInteger(s.startsAtMs) || !Number.isSafeInteger(s.registerTillMs) || s.registerTillMs > s.startsAtMs) {
        return 'a registration deadline no later than the start';
    }
    if (!Number.isSafeInteger(s.durationMs) || s.durationMs <= 0) return 'a positive duration';
    return null;
}

// Makes a tournament; with a schedule key, once per key and start (null when it exists).
async function createTournament(db, settings, commissionPercent) {
    const problem = settingsProblem(settings);
    if (problem) throw new RangeError(`a tournament needs ${problem}`);
    const { rows } = await db.query(
        `INSERT INTO tournaments (name, schedule_key, fee_paise, players_per_table, prize_shares, paid_places,
                                  min_players, max_players, commission_bp, register_till_ms, starts_at_ms, duration_ms)
         VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)
         ON CONFLICT (schedule_key, starts_at_ms) DO NOTHING RETURNING id::text AS id`,
        [
            settings.name.trim(),
            settings.scheduleKey ?? null,
            settings.entryFee * 100,
            settings.noOfPlayers,
            JSON.stringify(settings.prizeShares),
            settings.prizeShares.length,
            settings.minPlayers,
            settings.maxPlayers,
            commissionBasisPoints(commissionPercent),
            settings.registerTillMs,
            settings.startsAtMs,
            settings.durationMs,
        ],
    );
    return rows.length ? rows[0].id : null;
}

// Prizes in whole rupees for the paid places, out of the fees of `entries` less the
// commission: every place but the first rounded down, the first takes what is left.
function prizeList(row, entries) {
    const shares = row.prize_shares;
    const feeRupees = Number(row.fee_paise) / 100;
    const pool = Math.floor((entries * feeRupees * (10000 - Number(row.commission_bp))) / 10000);
    const amounts = shares.map((share) => Math.floor((pool * share) / 100));
    amounts[0] = pool - amounts.slice(1).reduce((sum, amount) => sum + amount, 0);
    return { pool, amounts };
}

const kColumns = `t.id::text AS id, t.name, t.fee_paise, t.players_per_table, t.prize_shares, t.paid_places,
    t.min_players, t.max_players, t.commission_bp, t.register_till_ms, t.starts_at_ms, t.duration_ms, t.status,
    (SELECT count(*) FROM tournament_entries e WHERE e.tournament_id = t.id)::int AS joined`;

function registerTill(row, joined, nowMs) {
    if (joined) return 0;
    if (row.status !== 'upcoming' || nowMs >= Number(row.register_till_ms)) return -1;
    return Number(row.register_till_ms);
}

// "tournaments": the upcoming and running ones, soonest first.
async function currentList(db, userId, nowMs) {
    const { rows } = await db.query(
        `SELECT ${kColumns}, EXISTS (SELECT 1 FROM tournament_entries e
                                   WHERE e.tournament_id = t.id AND e.user_id = $1) AS is_joined
           FROM tournaments t WHERE t.status IN ('upcoming', 'ongoing') ORDER BY t.starts_at_ms, t.id`,
        [String(userId)],
    );
    return rows.map((row) => ({
        id: row.id,
        name: row.name,
        entryFee: Number(row.fee_paise) / 100,
        noOfWinners: row.paid_places,
        noOfPlayers: row.players_per_table,
        duration: Number(row.duration_ms),
        winUpto: prizeList(row, row.max_players).amounts[0],
        startsAt: row.status === 'ongoing' ? 0 : Number(row.starts_at_ms),
        registerTill: registerTill(row, row.is_joined, nowMs),
        waitPoints: 0,
        waitTime: 0,
        joinedCount: row.joined,
        maxPlayers: row.max_players,
    }));
}

async function tournamentRow(db, id) {
    const { rows } = await db.query(`SELECT ${kColumns} FROM tournaments t WHERE t.id = $1`, [id]);
    return rows[0] ?? null;
}

// "tournaments/" + id: the details, with the prizes as they stand at the registrations so far.
async function details(db, id, userId, nowMs) {
    const row = await tournamentRow(db, id);
    if (!row) return null;
    const mine = await db.query('SELECT 1 FROM tournament_entries WHERE tournament_id = $1 AND user_id = $2', [
        id,
        String(userId),
    ]);
    const isJoined = mine.rows.length > 0;
    const { pool, amounts } = prizeList(row, row.joined);
    return {
        status: row.status,
        tournament: {
            _id: row.id,
            name: row.name,
            noOfPlayers: row.players_per_table,
            noOfWinners: row.paid_places,
            entryFee: Number(row.fee_paise) / 100,
            waitTime: 0,
            waitPoints: 0,
            winUpto: prizeList(row, row.max_players).amounts[0],
            duration: Number(row.duration_ms),
            prizePool: pool,
            startAt: Number(row.starts_at_ms),
            isJoined,
            registerTill: registerTill(row, isJoined, nowMs),
            prize: amounts.map((amount, i) => ({ rank: String(i + 1), amount: String(amount) })),
            status: row.status,
            joinedCount: row.joined,
            maxPlayers: row.max_players,
        },
    };
}

// Registers the player and takes the fee from the deposit balance, in one transaction.
// Answers { joined } or { refused: message }.
async function register(db, id, userId, nowMs) {
    return db.transaction(async (tx) => {
        const held = await tx.query(
            `SELECT status, fee_paise, register_till_ms, max_players FROM tournaments WHERE id = $1 FOR UPDATE`,
            [id],
        );
        const row = held.rows[0];
        if (!row) return { refused: 'No such tournament.' };
        if (row.status !== 'upcoming' || nowMs >= Number(row.register_till_ms)) {
            return { refused: 'Registration for this tournament is closed.' };
        }
        const seen = await tx.query(
            `SELECT count(*)::int AS joined, count(*) FILTER (WHERE user_id = $2)::int AS mine
               FROM tournament_entries WHERE tournament_id = $1`,
            [id, String(userId)],
        );
        if (seen.rows[0].mine > 0) return { refused: 'You have already joined this tournament.' };
        if (seen.rows[0].joined >= row.max_players) return { refused: 'This tournament is full.' };
        const feePaise = Number(row.fee_paise);
        const wallet = await tx.query('SELECT deposit_paise FROM balances WHERE user_id = $1 FOR UPDATE', [String(userId)]);
        if (wallet.rows.length === 0 || Number(wallet.rows[0].deposit_paise) < feePaise) {
            return { refused: 'Not enough amount in main wallet to join the tournament.' };
        }
        await ledger.post(tx, { userId, balance: 'deposit', amountPaise: -feePaise, reason: kFeeReason, ref: refOf(id) });
        await tx.query('INSERT INTO tournament_entries (tournament_id, user_id) VALUES ($1, $2)', [id, String(userId)]);
        return { joined: true };
    });
}

// "tournaments/history": the played ones, latest first, a page at a time.
async function history(db, page, pageSize) {
    const { rows } = await db.query(
        `SELECT ${kColumns} FROM tournaments t WHERE t.status IN ('completed', 'settled')
          ORDER BY t.starts_at_ms DESC, t.id DESC LIMIT $1 OFFSET $2`,
        [pageSize + 1, page * pageSize],
    );
    return {
        tournaments: rows.slice(0, pageSize).map((row) => ({
            id: row.id,
            name: row.name,
            noOfPlayers: row.players_per_table,
            winUpto: prizeList(row, row.joined).amounts[0],
            duration: Number(row.duration_ms),
            startAt: Number(row.starts_at_ms),
            noOfWinners: row.paid_places,
            entryFee: Number(row.fee_paise) / 100,
        })),
        isNext: rows.length > pageSize,
    };
}

const kRankingOrder = 'e.score DESC, e.scored_at_ms ASC NULLS LAST, e.entry_no ASC';
const kNameOf = `COALESCE(NULLIF(u.name, ''), NULLIF(u.username, ''), 'Player ' || u.id::text)`;

// The ranking of a tournament, a page at a time, and the player's own score (0 when not
// registered).
async function leaderboard(db, id, userId, page, pageSize) {
    const { rows } = await db.query(
        `SELECT ${kNameOf} AS name, e.score FROM tournament_entries e JOIN users u ON u.id = e.user_id
          WHERE e.tournament_id = $1 ORDER BY ${kRankingOrder} LIMIT $2 OFFSET $3`,
        [id, pageSize + 1, page * pageSize],
    );
    const mine = await db.query('SELECT score FROM tournament_entries WHERE tournament_id = $1 AND user_id = $2', [
        id,
        String(userId),
    ]);
    return {
        leaderboard: rows.slice(0, pageSize).map((row, i) => ({
            rank: String(page * pageSize + i + 1),
            name: row.name,
            score: String(row.score),
        })),
        isNext: rows.length > pageSize,
        myScore: mine.rows.length ? mine.rows[0].score : 0,
    };
}

async function winners(db, id) {
    const { rows } = await db.query(
        `SELECT ${kNameOf} AS name, e.prize_paise FROM tournament_entries e JOIN users u ON u.id = e.user_id
          WHERE e.tournament_id = $1 AND e.prize_paise > 0 ORDER BY ${kRankingOrder}`,
        [id],
    );
    return rows.map((row, i) => ({ rank: String(i + 1), name: row.name, amount: String(Number(row.prize_paise) / 100) }));
}

// ---- the life of a tournament ------------------------------------------------------------

// Sizes of the tables for `count` entries: as few tables as the size allows, as even as can
// be (5 entries at tables of 4 sit 3 and 2); nobody sits alone, so an odd entry at tables of
// two makes one table of three.
function tableSizes(count, size) {
    let tables = Math.ceil(count / size);
    if (tables > 1 && Math.floor(count / tables) < 2) tables -= 1;
    return Array.from({ length: tables }, (_, i) => Math.floor(count / tables) + (i < count % tables ? 1 : 0));
}

// At the start: too few entries cancel the tournament and refund every fee; else the entries
// are given their tables (in registration order, dealt round the tables). Answers
// { cancelled } or { tables: [{ tableNo, userIds }] }, or null when it was not upcoming.
async function begin(db, id, nowMs) {
    return db.transaction(async (tx) => {
        const held = await tx.query(
            'SELECT status, fee_paise, min_players, players_per_table FROM tournaments WHERE id = $1 FOR UPDATE',
            [id],
        );
        const row = held.rows[0];
        if (!row || row.status !== 'upcoming') return null;
        const { rows: entries } = await tx.query(
            'SELECT user_id::text AS user_id FROM tournament_entries WHERE tournament_id = $1 ORDER BY entry_no',
            [id],
        );
        if (entries.length < row.min_players) {
            for (const entry of entries) {
                await ledger.credit(tx, {
                    userId: entry.user_id,
                    balance: 'deposit',
                    amountPaise: Number(row.fee_paise),
                    reason: kRefundReason,
                    ref: refOf(id),
                });
            }
            await tx.query(`UPDATE tournaments SET status = 'cancelled', completed_at_ms = $2 WHERE id = $1`, [id, nowMs]);
            return { cancelled: true, refunded: entries.length };
        }
        const sizes = tableSizes(entries.length, row.players_per_table);
        const tables = sizes.map((_, i) => ({ tableNo: i + 1, userIds: [] }));
        entries.forEach((entry, i) => tables[i % tables.length].userIds.push(entry.user_id));
        for (const table of tables) {
            await tx.query('INSERT INTO tournament_tables (tournament_id, table_no) VALUES ($1, $2)', [id, table.tableNo]);
            await tx.query(
                'UPDATE tournament_entries SET table_no = $3 WHERE tournament_id = $1 AND user_id = ANY($2::bigint[])',
                [id, table.userIds, table.tableNo],
            );
        }
        await tx.query(`UPDATE tournaments SET status = 'ongoing', started_at_ms = $2 WHERE id = $1`, [id, nowMs]);
        return { tables, size: row.players_per_table };
    });
}

// The tables of a running tournament still waiting for their players (after a restart).
async function waitingTables(db, id) {
    const { rows } = await db.query(
        `SELECT t.table_no, array_agg(e.user_id::text ORDER BY e.entry_no) AS user_ids
           FROM tournament_tables t JOIN tournament_entries e ON e.tournament_id = t.tournament_id AND e.table_no = t.table_no
          WHERE t.tournament_id = $1 AND t.state = 'waiting' GROUP BY t.table_no ORDER BY t.table_no`,
        [id],
    );
    const size = await db.query('SELECT players_per_table FROM tournaments WHERE id = $1', [id]);
    return {
        tables: rows.map((row) => ({ tableNo: row.table_no, userIds: row.user_ids })),
        size: size.rows[0].players_per_table,
    };
}

// A table that never played (its players did not come): it ends with no scores.
async function tableCalledOff(db, id, tableNo) {
    await db.query(
        `UPDATE tournament_tables SET state = 'ended' WHERE tournament_id = $1 AND table_no = $2 AND state = 'waiting'`,
        [id, tableNo],
    );
}

// The game of a table has ended (in the transaction that ends it): places and scores of its
// entries. Does nothing for a table that is not a tournament's.
async function recordTable(tx, gameTableId, results, players, nowMs) {
    const { rows } = await tx.query(
        `UPDATE tournament_tables SET state = 'ended' WHERE game_table_id = $1 RETURNING tournament_id::text AS id`,
        [gameTableId],
    );
    if (rows.length === 0) return;
    for (const result of results) {
        await tx.query(
            `UPDATE tournament_entries SET place = $3, score = $4, scored_at_ms = $5
              WHERE tournament_id = $1 AND user_id = $2`,
            [rows[0].id, String(result.userId), result.place, (players - result.place) * kPointsPerPlaceAhead, nowMs],
        );
    }
}

// Running tournaments whose every table has ended become completed; answers their ids.
async function completeEnded(db, nowMs) {
    const { rows } = await db.query(
        `UPDATE tournaments t SET status = 'completed', completed_at_ms = $1
          WHERE t.status = 'ongoing'
            AND NOT EXISTS (SELECT 1 FROM tournament_tables x WHERE x.tournament_id = t.id AND x.state <> 'ended')
          RETURNING t.id::text AS id`,
        [nowMs],
    );
    return rows.map((row) => row.id);
}

// Pays the prizes of a completed tournament by its ranking into winnings, and the rest of the
// fees to the commission account, all in one transaction; a tournament is settled once.
async function settle(db, id, commissionAccountId, nowMs) {
    return db.transaction(async (tx) => {
        const held = await tx.query(
            'SELECT status, fee_paise, prize_shares, commission_bp FROM tournaments WHERE id = $1 FOR UPDATE',
            [id],
        );
        const row = held.rows[0];
        if (!row || row.status !== 'completed') return null;
        const { rows: ranking } = await tx.query(
            `SELECT e.user_id::text AS user_id FROM tournament_entries e WHERE e.tournament_id = $1 ORDER BY ${kRankingOrder}`,
            [id],
        );
        const { amounts } = prizeList(row, ranking.length);
        let paidPaise = 0;
        for (const [i, amount] of amounts.entries()) {
            if (i >= ranking.length || amount <= 0) continue;
            const userId = ranking[i].user_id;
            await ledger.credit(tx, {
                userId,
                balance: 'winnings',
                amountPaise: amount * 100,
                reason: kPrizeReason,
                ref: refOf(id),
            });
            await tx.query('UPDATE tournament_entries SET prize_paise = $3 WHERE tournament_id = $1 AND user_id = $2', [
                id,
                userId,
                amount * 100,
            ]);
            paidPaise += amount * 100;
        }
        const commissionPaise = ranking.length * Number(row.fee_paise) - paidPaise;
        if (commissionPaise < 0) throw new Error(`tournament ${id} would pay ${paidPaise} paise out of less in fees`);
        if (commissionPaise > 0) {
            await ledger.credit(tx, {
                userId: commissionAccountId,
                balance: 'winnings',
                amountPaise: commissionPaise,
                reason: kCommissionReason,
                ref: refOf(id),
            });
        }
        await tx.query(`UPDATE tournaments SET status = 'settled', settled_at_ms = $2 WHERE id = $1`, [id, nowMs]);
        return { paidPaise, commissionPaise };
    });
}

async function idsWithStatus(db, status, beforeMs = null) {
    const { rows } = await db.query(
        `SELECT id::text AS id FROM tournaments WHERE status = $1 AND ($2::bigint IS NULL OR starts_at_ms <= $2::bigint)
          ORDER BY starts_at_ms, id`,
        [status, beforeMs],
    );
    return rows.map((row) => row.id);
}

// The soonest start of an upcoming tournament, or null.
async function nextStart(db) {
    const { rows } = await db.query(`SELECT min(starts_at_ms) AS at FROM tournaments WHERE status = 'upcoming'`);
    return rows[0].at === null ? null : Number(rows[0].at);
}

// The latest start of a schedule row's tournaments, or null.
async function latestOfSchedule(db, key) {
    const { rows } = await db.query('SELECT max(starts_at_ms) AS at FROM tournaments WHERE schedule_key = $1', [key]);
    return rows[0].at === null ? null : Number(rows[0].at);
}

// ---- the calendar leaderboards -------------------------------------------------------------

// The top ten of the finished games in [fromMs, toMs): a game is won when the player finished
// in a paid place (first, at a tournament table); win_amount is the table prizes taken, in
// rupees, as the seats recorded them at the end. Ordered by winnings, then games won, then fewer
// games played.
//
// A month of games is a large sum, and it changes only when a game of the period finishes: the
// ranking is kept per database and period with the number of the period's finished games and
// the last finish among them, and summed again only when either has moved (a game finished here
// or in another server on the same database). Names are read fresh each time.
const calendarCache = new WeakMap();

async function calendarStamp(db, fromMs, toMs) {
    const { rows } = await db.query(
        `SELECT count(*)::int AS games, COALESCE(max(finished_at_ms), 0)::bigint AS last
           FROM game_tables WHERE state = 'finished' AND finished_at_ms >= $1 AND finished_at_ms < $2`,
        [fromMs, toMs],
    );
    return `${rows[0].games}:${rows[0].last}`;
}

async function calendarRanking(db, fromMs, toMs, limit) {
    const { rows } = await db.query(
        `SELECT s.user_id, sum(s.prize_paise)::bigint AS win_paise,
                count(*) FILTER (WHERE s.place <= g.winners)::int AS games_won, count(*)::int AS games_played
           FROM game_tables g JOIN table_seats s ON s.table_id = g.id
          WHERE g.state = 'finished' AND g.finished_at_ms >= $1 AND g.finished_at_ms < $2
            AND NOT s.bot AND s.place IS NOT NULL
          GROUP BY s.user_id
          ORDER BY win_paise DESC, games_won DESC, games_played ASC, s.user_id ASC LIMIT $3`,
        [fromMs, toMs, limit],
    );
    return rows;
}

async function calendarTop(db, fromMs, toMs, limit = 10) {
    let kept = calendarCache.get(db);
    if (!kept) {
        kept = new Map();
        calendarCache.set(db, kept);
    }
    const key = `${fromMs}:${toMs}:${limit}`;
    const stamp = await calendarStamp(db, fromMs, toMs);
    let entry = kept.get(key);
    if (!entry || entry.stamp !== stamp) {
        entry = { stamp, ranking: await calendarRanking(db, fromMs, toMs, limit) };
        // Only the periods asked lately stay: a new day's key pushes out the oldest.
        kept.delete(key);
        while (kept.size >= 8) kept.delete(kept.keys().next().value);
        kept.set(key, entry);
    }
    if (entry.ranking.length === 0) return [];
    const { rows: users } = await db.query(
        `SELECT id, COALESCE(NULLIF(username, ''), NULLIF(name, ''), 'Player ' || id::text) AS username
           FROM users WHERE id = ANY($1::bigint[])`,
        [entry.ranking.map((row) => String(row.user_id))],
    );
    const names = new Map(users.map((row) => [String(row.id), row.username]));
    return entry.ranking.map((row) => ({
        username: names.get(String(row.user_id)),
        win_amount: String(Number(row.win_paise) / 100),
        games_won: String(row.games_won),
        games_lost: String(row.games_played - row.games_won),
        games_played: String(row.games_played),
    }));
}

// Calendar periods in India Standard Time (UTC+05:30, no daylight saving): the day from
// midnight, the week from Monday's midnight, the month from the first's midnight.
const kCalendarOffsetMs = (5 * 60 + 30) * 60 * 1000;

function periodBounds(period, nowMs) {
    const local = new Date(nowMs + kCalendarOffsetMs);
    const y = local.getUTCFullYear();
    const m = local.getUTCMonth();
    const d = local.getUTCDate();
    let from;
    let to;
    if (period === 'daily') {
        from = Date.UTC(y, m, d);
        to = Date.UTC(y, m, d + 1);
    } else if (period === 'weekly') {
        const sinceMonday = (local.getUTCDay() + 6) % 7;
        from = Date.UTC(y, m, d - sinceMonday);
        to = Date.UTC(y, m, d - sinceMonday + 7);
    } else if (period === 'monthly') {
        from = Date.UTC(y, m, 1);
        to = Date.UTC(y, m + 1, 1);
    } else {
        throw new RangeError(`unknown period ${period}`);
    }
    return { fromMs: from - kCalendarOffsetMs, toMs: to - kCalendarOffsetMs };
}

module.exports = {
    createTournament,
    settingsProblem,
    prizeList,
    currentList,
    details,
    register,
    history,
    leaderboard,
    winners,
    tableSizes,
    begin,
    waitingTables,
    tableCalledOff,
    recordTable,
    completeEnded,
    settle,
    idsWithStatus,
    nextStart,
    latestOfSchedule,
    calendarTop,
    periodBounds,
    refOf,
    kFeeReason,
    kRefundReason,
    kPrizeReason,
};
