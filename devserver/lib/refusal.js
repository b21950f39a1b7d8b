'use strict';
// A failure the player is told about: the answer carries `status` (0, or 3 for a session that
// is no longer valid) and the message, with HTTP 200.

const kRefused = 0;
const kSessionRefused = 3;

class Refusal extends Error {
    constructor(message, status = kRefused) {
        super(message);
        this.status = status;
    }
}

module.exports = { Refusal, kRefused, kSessionRefused };
