'use strict';
// What the end of a table pays and writes: each prize, the commission, every seat's place and
// a tournament table's scores, and the row marked finished, all in the caller's transaction.
// A table whose payment failed keeps this settlement in its row as "owed"; settleOwedTables
// pays such tables, each once.

const ledger = require('../db/ledger');
const { recordTable: recordTournamentTable } = require('../db/tournaments');

const kPrizeReason = 'table_prize';
const kCommissionReason = 'commission';

// The settlement of a table's end: `prizes` and `commission` in paise, `places` by seat,
// `people` the accounts (not bots) with their places, the final rules state and dice count.
function settlementOf({ gameData, feesPaise, commissionUserId, people, players, gameState, rolls }) {
    const prizes = gameData
        .filter((entry) => entry.amount > 0)
        .map((entry) => ({ userId: String(entry.numeric_id), amountPaise: entry.amount * 100 }));
    const prizesPaise = prizes.reduce((sum, p) => sum + p.amountPaise, 0);
    // The rest of the fees is the commission; prizes above the fees would make money.
    const commissionPaise = feesPaise - prizesPaise;
    if (commissionPaise < 0) throw new Error(`prizes of ${prizesPaise} paise from ${feesPaise} of fees`);
    return {
        prizes,
        commission: { userId: String(commissionUserId), amountPaise: commissionPaise },
        places: gameData.map((entry) => ({ seat: entry.player_index, rank: entry.rank, prizePaise: Math.max(0, entry.amount) * 100 })),
        people,
        players,
        gameState,
        rolls,
    };
}

// Pays the settlement of table `tableId` and marks it finished at `nowMs`.
async function payTable(tx, tableId, settlement, nowMs) {
    const ref = String(tableId);
    for (const prize of settlement.prizes) {
        await ledger.credit(tx, { userId: prize.userId, balance: 'winnings', amountPaise: prize.amountPaise, reason: kPrizeReason, ref });
    }
    if (settlement.commission.amountPaise > 0) {
        await ledger.credit(tx, {
            userId: settlement.commission.userId,
            balance: 'winnings',
            amountPaise: settlement.commission.amountPaise,
            reason: kCommissionReason,
            ref,
        });
    }
    for (const place of settlement.places) {
        await tx.query('UPDATE table_seats SET place = $3, prize_paise = $4 WHERE table_id = $1 AND seat = $2', [
            ref,
            place.seat,
            place.rank,
            place.prizePaise,
        ]);
    }
    await recordTournamentTable(tx, ref, settlement.people, settlement.players, nowMs);
    await tx.query(
        `UPDATE game_tables SET state = 'finished', game_state = $2, dice_rolls = $3, owed = NULL,
                turn_deadline_ms = NULL, finished_at_ms = $4 WHERE id = $1`,
        [ref, JSON.stringify(settlement.gameState), settlement.rolls, nowMs],
    );
}

// Keeps the settlement of a started table that this server plays (`owns(row)`) in its row as
// owed. Answers whether the row is owed now.
async function markOwed(db, tableId, settlement, owns) {
    return db.transaction(async (tx) => {
        const held = await tx.query('SELECT state, server_key, lease_token FROM game_tables WHERE id = $1 FOR UPDATE', [
            String(tableId),
        ]);
        const row = held.rows[0];
        if (!row || row.state !== 'started' || !owns(row)) return false;
        await tx.query(
            `UPDATE game_tables SET state = 'owed', owed = $2, game_state = $3, dice_rolls = $4, turn_deadline_ms = NULL
              WHERE id = $1`,
            [String(tableId), JSON.stringify(settlement), JSON.stringify(settlement.gameState), settlement.rolls],
        );
        return true;
    });
}

// The owed tables: [{ id, room, owed }].
async function owedTables(db) {
    const { rows } = await db.query("SELECT id::text AS id, room, owed FROM game_tables WHERE state = 'owed' ORDER BY id");
    return rows.map((row) => ({ ...row, owed: typeof row.owed === 'string' ? JSON.parse(row.owed) : row.owed }));
}

// Pays every owed table, each in a transaction of its own and each once (a table another
// server settled meanwhile is passed over). Answers the ids paid; a table that fails again is
// logged and stays owed.
async function settleOwedTables(db, { nowMs, log = () => {} }) {
    const paid = [];
    for (const { id } of await owedTables(db)) {
        try {
            const done = await db.transaction(async (tx) => {
                const held = await tx.query('SELECT state, owed FROM game_tables WHERE id = $1 FOR UPDATE', [id]);
                const row = held.rows[0];
                if (!row || row.state !== 'owed') return false;
                const settlement = typeof row.owed === 'string' ? JSON.parse(row.owed) : row.owed;
                await payTable(tx, id, settlement, nowMs);
                return true;
            });
            if (done) {
                paid.push(id);
                log(`tables: owed table ${id} paid`);
            }
        } catch (err) {
            log(`tables: paying owed table ${id} failed, it stays owed: ${err.message}`);
        }
    }
    return paid;
}

module.exports = { settlementOf, payTable, markOwed, owedTables, settleOwedTables, kPrizeReason, kCommissionReason };
