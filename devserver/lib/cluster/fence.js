'use strict';
// Fenced writes of a table's row: every write the owner of a table makes to game_tables carries
// the token of its lease, and the row takes it only while no owner with a larger token has
// written it. The pattern of such a write:
//
//   UPDATE game_tables SET state = $2, ..., lease_token = $3
//    WHERE id = $1 AND (lease_token IS NULL OR lease_token <= $3) RETURNING id
//
// A write that matches no row was refused: a later owner has the table, and this process must
// stop acting on it at once (as when its lease is lost). A new owner claims the row before its
// first step, so that the old owner's writes fail from then on even while the new one has
// nothing to write yet.

// The condition of a fenced write, for the token bound as `param` ('$3').
function fencedBy(param) {
    return `(lease_token IS NULL OR lease_token <= ${param})`;
}

// Marks the row of table `tableId` as the owner's of `token`; false when a larger token already
// wrote it (or there is no such table). `db` is the database handle or a transaction's.
async function claimTable(db, tableId, token) {
    const { rows } = await db.query(
        `UPDATE game_tables SET lease_token = $2 WHERE id = $1 AND ${fencedBy('$2')} RETURNING id`,
        [tableId, token],
    );
    return rows.length === 1;
}

module.exports = { claimTable, fencedBy };
