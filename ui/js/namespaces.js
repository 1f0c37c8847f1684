// Every namespace the page's scripts share, declared in one place. Each
// line names the script that fills the namespace and the scripts that use
// it; a script fills only its own members, at its top level. The names the
// whole page knows (`goto`, `addMsg`, `__shirase`, `__whenShown`, …) stay
// on `window`.
(function () {
  'use strict';

  window.torvanel = {
    dom: {},       // js/dom.js: bridge, $, the builders, figureValue, whenScreenShown; used by every script
    reads: {},     // js/reads.js: ask, forget, settle (the start's readings, asked once and shared); used by
                   // money_painter.js, data_state.js, door_bands.js, sample_card.js, bunseki.js, getsuji.js,
                   // mokuhyo_goal.js, shiwake.js, setup_wizard.js, version_line.js, own_data.js, routing.js
    format: {},    // js/number_format.js: fmtInt, numberFormat, minorDigits, currencyAmount, clockText;
                   // used by money_painter.js, the keisan scripts, kokyaku.js, kokyaku_bubble.js,
                   // sanbo_format.js, tenken.js, connection_cards.js, kongetsu.js, routing.js
    charts: {},    // js/chart_labels.js: labels; used by bunseki.js, kokyaku_bubble.js
    mokuhyo: {},   // js/mokuhyo_keisan.js: keisan, js/settei_obi.js: obiNow;
                   // used by mokuhyo_cards.js, mokuhyo_goal.js, settei_obi.js, mokuhyo_keisan.js
    bunseki: {},   // js/bunseki_keisan.js: keisan; used by bunseki.js
    getsuji: {},   // js/getsuji_keisan.js: keisan; used by getsuji.js
    shiwake: {},   // js/shiwake_keisan.js: keisan; used by shiwake.js
    kokyaku: {},   // js/kokyaku_bubble.js: bubbleLoad, js/kokyaku_hantei.js: hanteiLoad; used by kokyaku.js;
                   // js/kokyaku.js: reload; used by kokyaku_hantei.js
    jigyosha: {},  // js/jigyosha.js: position (the fiscal year's place); read by no script yet
    jisha: {},     // js/connection_cards.js: utageRefresh; used by csv_cards.js
    dataState: {}, // js/data_state.js: redecide; used by own_data.js
    ownData: {},   // js/own_data.js: askFirst, afterReply; used by csv_cards.js, connection_cards.js
    taiwa: {},     // js/taiwa.js: mount, takeSend; used by sanbo.js, sanbo_send.js
    sanbo: {},     // js/sanbo_format.js: the texts, js/sanbo_send.js: sender, sendNote, readStored,
                   // writeStored, js/sanbo.js: openId, setOpen, clearLog, dress,
                   // js/sanbo_list.js: list; used by sanbo_send.js, sanbo.js, sanbo_list.js
  };
})();
