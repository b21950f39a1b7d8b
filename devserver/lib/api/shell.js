'use strict';
// The start-up path "app_version": the version, the maintenance switch and the shop settings.

const express = require('express');

const { methodNotAllowed, ok, route } = require('./envelope');

function shellRoutes({ options, log }) {
    const router = express.Router();
    router
        .route('/app_version')
        .get(
            route(
                async () =>
                    ok('Success', {
                        value: options.appVersion,
                        apk_link: options.apkLink,
                        undermaintenance: options.maintenance,
                        note: options.maintenanceNote,
                        whatsapp_no: options.whatsappNo,
                        contact_email: options.contactEmail,
                        isPayTMButton: 1,
                        isNetBankingButton: 1,
                        timerModeSeconds: options.timerModeSeconds,
                    }),
                log,
            ),
        )
        .all(methodNotAllowed);
    return router;
}

module.exports = { shellRoutes };
