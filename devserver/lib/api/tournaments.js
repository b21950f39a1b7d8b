'use strict';
// The paths of tournaments and leaderboards: "tournaments", "tournaments/join",
// "tournaments/history", "tournaments/<id>" with its "winners" and "leaderboard", and
// "leaderboard/daily", "leaderboard/weekly", "leaderboard/monthly". Every one is for a
// signed-in player (status 3 when the session no longer holds).

const express = require('express');

const accounts = require('../db/accounts');
const store = require('../db/tournaments');
const { Refusal, kSessionRefused } = require('../refusal');
const { methodNotAllowed, ok, route } = require('./envelope');

const kHistoryPageSize = 10;
const kLeaderboardPageSize = 20;
const kTopTen = 10;
// Page numbers count from 0; a page beyond this is refused rather than scanned for.
const kMaxPageNo = 100000;
const kTournamentId = /^[1-9][0-9]{0,17}$/;

function readPage(fields) {
    if (fields.pageNo === undefined) return 0;
    if (typeof fields.pageNo !== 'string' || !/^[0-9]{1,6}$/.test(fields.pageNo) || Number(fields.pageNo) > kMaxPageNo) {
        throw new Refusal('pageNo must be a page number from 0');
    }
    return Number(fields.pageNo);
}

function readId(text) {
    if (typeof text !== 'string' || !kTournamentId.test(text)) throw new Refusal('No such tournament.');
    return text;
}

function tournamentRoutes({ db, clock, log }) {
    const router = express.Router();

    async function signedIn(fields) {
        const user = await accounts.userForToken(db, fields.token, clock.now());
        if (!user) throw new Refusal('Session expired. Please log in again.', kSessionRefused);
        return user;
    }

    function post(path, work) {
        router.route(path).post(route(work, log)).all(methodNotAllowed);
    }

    post('/tournaments', async (fields) => {
        const user = await signedIn(fields);
        return ok('Tournaments', { tournaments: await store.currentList(db, user.id, clock.now()) });
    });

    post('/tournaments/join', async (fields) => {
        const user = await signedIn(fields);
        const id = readId(fields.id);
        const answer = await store.register(db, id, user.id, clock.now());
        if (answer.refused) throw new Refusal(answer.refused);
        log(`tournaments: user ${user.id} registered for tournament ${id}`);
        return ok('You have joined the tournament.', {});
    });

    post('/tournaments/history', async (fields) => {
        await signedIn(fields);
        const page = readPage(fields);
        return ok('Tournament history', await store.history(db, page, kHistoryPageSize));
    });

    post('/tournaments/:id', async (fields, req) => {
        const user = await signedIn(fields);
        const id = readId(req.params.id);
        const found = await store.details(db, id, user.id, clock.now());
        if (!found) throw new Refusal('No such tournament.');
        if (found.status === 'cancelled') {
            throw new Refusal('This tournament was cancelled: too few players registered. The fees are refunded.');
        }
        return ok('Tournament', { tournament: found.tournament });
    });

    post('/tournaments/:id/winners', async (fields, req) => {
        const user = await signedIn(fields);
        const id = readId(req.params.id);
        const found = await store.details(db, id, user.id, clock.now());
        if (!found) throw new Refusal('No such tournament.');
        if (found.status !== 'settled') throw new Refusal('The winners are known once the tournament is settled.');
        return ok('Winners', { winners: await store.winners(db, id) });
    });

    post('/tournaments/:id/leaderboard', async (fields, req) => {
        const user = await signedIn(fields);
        const id = readId(req.params.id);
        const page = readPage(fields);
        const found = await store.details(db, id, user.id, clock.now());
        if (!found || found.status === 'cancelled') throw new Refusal('No such tournament.');
        return ok('Leaderboard', await store.leaderboard(db, id, user.id, page, kLeaderboardPageSize));
    });

    for (const period of ['daily', 'weekly', 'monthly']) {
        post(`/leaderboard/${period}`, async (fields) => {
            await signedIn(fields);
            const { fromMs, toMs } = store.periodBounds(period, clock.now());
            return ok('Leaderboard', await store.calendarTop(db, fromMs, toMs, kTopTen));
        });
    }

    return router;
}

module.exports = { tournamentRoutes, kHistoryPageSize, kLeaderboardPageSize };
