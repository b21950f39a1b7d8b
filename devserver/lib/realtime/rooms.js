'use strict';
// Open private rooms, kept in memory by their code until a table takes them over or nobody
// has joined them for their lifetime. Creating a room moves no money.

const { randomRoomCode } = require('./room-codes');

const kDefaultLifetimeMs = 30 * 60 * 1000;
const kDefaultMaxRooms = 100000;
const kDefaultMaxRoomsPerCreator = 10;
const kCodeTries = 100;

class RoomRegistry {
    // `now` gives server milliseconds; rooms expire on that clock. `inUse(code)` tells of codes
    // still held elsewhere (a table that took over its room), which a new room must not get.
    constructor({
        now,
        lifetimeMs = kDefaultLifetimeMs,
        maxRooms = kDefaultMaxRooms,
        maxRoomsPerCreator = kDefaultMaxRoomsPerCreator,
        randomCode = randomRoomCode,
        inUse = () => false,
        onRemove = () => {},
    }) {
        this.now = now;
        this.lifetimeMs = lifetimeMs;
        this.maxRooms = maxRooms;
        this.maxRoomsPerCreator = maxRoomsPerCreator;
        this.randomCode = randomCode;
        this.inUse = inUse;
        // Told of every room that goes, whatever the reason.
        this.onRemove = onRemove;
        this.rooms = new Map();
        this.byCreator = new Map();
    }

    get size() {
        return this.rooms.size;
    }

    // { room } with the new record, or { error } with the reason for the player.
    create({ createdBy, feeRupees, players }) {
        const now = this.now();
        for (const code of this.byCreator.get(createdBy) ?? []) {
            if (this.expired(this.rooms.get(code), now)) this.remove(code);
        }
        if ((this.byCreator.get(createdBy)?.size ?? 0) >= this.maxRoomsPerCreator) {
            return { error: 'You already have too many open rooms. Please use one of them.' };
        }
        if (this.rooms.size >= this.maxRooms) this.sweep();
        if (this.rooms.size >= this.maxRooms) return { error: 'No room can be created now. Please try again later.' };
        let code = null;
        for (let i = 0; i < kCodeTries && code === null; i++) {
            const candidate = this.randomCode();
            if (!this.rooms.has(candidate) && !this.inUse(candidate)) code = candidate;
        }
        if (code === null) return { error: 'No room can be created now. Please try again later.' };
        const room = {
            room: code,
            created_by: createdBy,
            room_fee: feeRupees,
            no_of_players: players,
            players: [],
            created_at: now,
            expires_at: now + this.lifetimeMs,
        };
        this.rooms.set(code, room);
        if (!this.byCreator.has(createdBy)) this.byCreator.set(createdBy, new Set());
        this.byCreator.get(createdBy).add(code);
        return { room };
    }

    // The open room of that code, or null when there is none or it has expired.
    get(code) {
        const room = this.rooms.get(code);
        if (!room) return null;
        if (this.expired(room, this.now())) {
            this.remove(code);
            return null;
        }
        return room;
    }

    // A room that somebody has joined stays until the table that owns it removes it.
    expired(room, now) {
        return room.players.length === 0 && now >= room.expires_at;
    }

    remove(code) {
        const room = this.rooms.get(code);
        if (!room) return false;
        this.rooms.delete(code);
        const own = this.byCreator.get(room.created_by);
        own.delete(code);
        if (own.size === 0) this.byCreator.delete(room.created_by);
        this.onRemove(code);
        return true;
    }

    // Drops every expired room; returns how many went.
    sweep() {
        const now = this.now();
        let removed = 0;
        for (const [code, room] of this.rooms) {
            if (this.expired(room, now) && this.remove(code)) removed += 1;
        }
        return removed;
    }
}

module.exports = { RoomRegistry, randomRoomCode, kDefaultLifetimeMs };
