'use strict';
// Placeholder of the realtime game server: attaches nothing yet.

function attachRealtime() {
    return { close: async () => {} };
}

module.exports = { attachRealtime };
