'use strict';
// Handlers of the session, lobby and table events. Each takes the connection and its checked
// payload and returns the answer; the rules live in the fee, prize, room and table modules.

const crypto = require('node:crypto');

const { kPrivateRoomFees, kTableFees, isTableSize } = require('./fees');
const { paidPlacesProblem, prizeSplit } = require('./prizes');
const { isRoomCode, kNoRoomMessage } = require('./room-codes');

const kBadTokenMessage = 'Session expired. Please log in again.';
const kCounterPlayers = 2;
const kLastColour = 3;
// "joined" of a player at, or expected at, a tournament table.
const kJoinedTournament = 2;

function refuse(message) {
    return { status: 0, message };
}

function tokenDigest(token) {
    return crypto.createHash('sha256').update(token).digest('hex');
}

// Milliseconds since the epoch as decimal text, as the client reads the server clock.
function serverTime(clock) {
    return String(Math.floor(clock.now()));
}

// The kind of table the player sits at, as "join" reports it: 0 none, 1 classic or private,
// 2 tournament, 3 counter or timer. Anything else from the table side counts as none.
function joinedKind(value) {
    return Number.isInteger(value) && value >= 0 && value <= 3 ? value : 0;
}

// `onlineCount()` resolves to the accounts online (on every process of a deployment).
function createHandlers({
    clock,
    options,
    accounts,
    wallet,
    tables,
    sessions,
    rooms,
    limits,
    register,
    unregister,
    onlineCount = async () => sessions.count,
}) {
    const commissionPercent = options.commissionPercent;

    async function answerJoin(user) {
        return {
            status: 1,
            message: 'Joined',
            server_time: serverTime(clock),
            joined: joinedKind(await tables.joinedKind(user.id)),
        };
    }

    // The account behind the connection when `token` is its session and the session still
    // holds; else { refusal }.
    async function sessionUser(socket, token) {
        const session = sessions.sessionOf(socket.id);
        if (tokenDigest(token) !== session.tokenDigest) {
            return { refusal: refuse('This token is not the session of this connection') };
        }
        const user = await accounts.userForToken(token);
        if (!user || String(user.id) !== String(session.user.id)) return { refusal: refuse(kBadTokenMessage) };
        return { user };
    }

    // Why a public, counter or timer table cannot be asked for, or null.
    function tableProblem(players, winners, fee) {
        const problem = paidPlacesProblem(players, winners);
        if (problem) return problem;
        if (!kTableFees.includes(fee)) return 'Please choose one of the table fees';
        return null;
    }

    const handlers = {
        async join(socket, { token }) {
            const digest = tokenDigest(token);
            const current = sessions.sessionOf(socket.id);
            if (current && current.tokenDigest !== digest) {
                return refuse('This connection is already registered to another session');
            }
            const user = await accounts.userForToken(token);
            if (!socket.connected) return null;
            if (!user) {
                if (current) unregister(socket);
                await limits.badToken(socket);
                return refuse(kBadTokenMessage);
            }
            if (!current) {
                if (limits.accountFull(user.id)) {
                    socket.data.cutOff = 'too many connections of its account';
                    return refuse('Too many connections of this account. Please close the game on another device.');
                }
                register(socket, { user, tokenDigest: digest });
            }
            return answerJoin(user);
        },

        async get_online_players() {
            return { status: 1, count: await onlineCount() };
        },

        // The table screen's connection check: any answer tells it the link works.
        async ping() {
            return { status: 1 };
        },

        async srever_time() {
            return { status: 1, server_time: serverTime(clock) };
        },

        async get_online_players_in_table(socket, { no_of_players: players, room_fee: fee }) {
            if (!isTableSize(players)) return refuse('A table has 2 to 4 players');
            if (!kTableFees.includes(fee)) return refuse('Please choose one of the table fees');
            return { status: 1, count: Math.max(0, Math.trunc(Number(await tables.waitingAt(players, fee)) || 0)) };
        },

        async prize_pool(socket, { no_of_players: players, no_of_winners: winners, room_fee: fee }) {
            const problem = paidPlacesProblem(players, winners);
            if (problem) return refuse(problem);
            if (!kTableFees.includes(fee)) return refuse('Please choose one of the table fees');
            const pool = prizeSplit({ players, winners, feeRupees: fee, commissionPercent });
            return { status: 1, message: 'Success', data: { pool } };
        },

        async createTable(socket, { token, no_of_players: players, room_fee: fee }) {
            const session = sessions.sessionOf(socket.id);
            if (tokenDigest(token) !== session.tokenDigest) return refuse('This token is not the session of this connection');
            if (!isTableSize(players)) return refuse('A room has 2 to 4 players');
            if (!kPrivateRoomFees.includes(fee)) return refuse('Please choose one of the room fees');
            // The session may have ended since the connection registered.
            const user = await accounts.userForToken(token);
            if (!user || user.id !== session.user.id) return refuse(kBadTokenMessage);
            const { depositPaise, winningsPaise } = await wallet.balances(user.id);
            if (depositPaise + winningsPaise < fee * 100) return refuse('Not enough amount in main wallet to create the game.');
            // With several processes the code is reserved across all of them.
            const wanted = { createdBy: user.id, feeRupees: fee, players };
            const created = typeof tables.createRoom === 'function' ? await tables.createRoom(wanted) : rooms.create(wanted);
            if (created.error) return refuse(created.error);
            return { status: 1, message: 'Room created', room: created.room.room };
        },

        // A player expected at a tournament table is seated there, whatever table the other
        // fields describe: the tournament decides the table.
        async joinPublicTabel(socket, payload) {
            const { token, no_of_players: players, no_of_winners: winners, room_fee: fee } = payload;
            const { user, refusal } = await sessionUser(socket, token);
            if (refusal) return refusal;
            if ((await tables.joinedKind(user.id)) === kJoinedTournament) return tables.joinTournament(user);
            // A join from a tournament's table never takes the player to a cash table (its table
            // fields are whatever the lobby last held).
            if (payload.tournament_id !== undefined) return refuse('You have no table to join in this tournament.');
            const problem = tableProblem(players, winners, fee);
            if (problem) return refuse(problem);
            return tables.joinPublic(user, { players, winners, fee });
        },

        async joinCounterTable(socket, payload) {
            const { token, no_of_players: players, no_of_winners: winners, room_fee: fee } = payload;
            const timerMode = payload.IsTimerMode;
            if (players !== kCounterPlayers) return refuse('Counter and timer tables have 2 players');
            const problem = tableProblem(players, winners, fee);
            if (problem) return refuse(problem);
            const { user, refusal } = await sessionUser(socket, token);
            if (refusal) return refusal;
            return tables.joinCounter(user, { players, winners, fee, timerMode });
        },

        // Wrong codes are counted per account and per address; past the limit no code is looked
        // up. A code that cannot be a room's (its length or check digit) is answered at once.
        async joinTable(socket, { token, room, color }) {
            if (color > kLastColour) return refuse('Please choose one of the four colours');
            const { user, refusal } = await sessionUser(socket, token);
            if (refusal) return refusal;
            const blocked = await limits.roomCodesBlocked(socket, user.id);
            if (blocked) return refuse(blocked);
            if (!isRoomCode(room)) return refuse(kNoRoomMessage);
            const answer = await tables.joinPrivate(user, { code: room, colour: color });
            if (answer.status !== 1 && answer.message === kNoRoomMessage) await limits.wrongRoomCode(socket, user.id);
            return answer;
        },

        async leaveTable(socket, { token, room }) {
            const { user, refusal } = await sessionUser(socket, token);
            if (refusal) return refusal;
            return tables.leave(user.id, room);
        },

        // The player's own table as it stands now, for a player who comes back to it.
        // A tournament player told "joined" 2 before taking the seat comes here from the menu:
        // the seat at their tournament table is taken now.
        async join_previous(socket) {
            return tables.comeBack(sessions.sessionOf(socket.id).user);
        },

        // The player's seat is marked away until the "join_previous" that brings them back; a
        // player at no table has nothing to mark, and the answer is the same.
        async go_in_background(socket) {
            return tables.away(sessions.sessionOf(socket.id).user.id);
        },

        // In-game emits act for the account registered on the connection.
        async dice_rolled(socket, payload) {
            return tables.play(sessions.sessionOf(socket.id).user.id, 'roll', payload);
        },

        async move_made(socket, payload) {
            return tables.play(sessions.sessionOf(socket.id).user.id, 'move', payload);
        },

        async skip_turn(socket, payload) {
            return tables.play(sessions.sessionOf(socket.id).user.id, 'skip', payload);
        },

        async requestTokens(socket, payload) {
            return tables.play(sessions.sessionOf(socket.id).user.id, 'tokens', payload);
        },

        // The emoji is shown at the sender's own seat, whatever "position" says.
        async send_emoji(socket, payload) {
            return tables.emoji(sessions.sessionOf(socket.id).user.id, payload);
        },
    };
    return handlers;
}

module.exports = { createHandlers, tokenDigest, serverTime };
