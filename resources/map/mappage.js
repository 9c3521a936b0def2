// What both map pages share: the hidden inputs the map window writes, the
// window's methods (JS2C_GetGPSData, JS2C_GetJpgNum, JS2C_GetrecMidindx,
// DebugView) reached through Qt's web channel, the tile layer, and the
// notice shown while no tile can be loaded.
//
// The window writes the inputs with MapPage.setValues after the page has
// loaded and after every change. A page starts (MapPage.onStart) once it has
// both its first values and the connection to the window. Script errors
// stay inside the page: each step catches and reports its own.
"use strict";

var MapPage = (function () {
    var bridge = null;
    var valuesArrived = false;
    var started = false;
    var start = null;
    var pageState = null;
    // Tiles of the last round of loading (Leaflet's "loading" to "load"):
    // none loaded and some failed means the tile server cannot be reached.
    var round = { loaded: 0, failed: 0 };
    var tilesUnavailable = false;

    function value(name) {
        var element = document.getElementById(name);
        return element ? element.value : "";
    }

    function number(name) {
        var n = parseFloat(value(name));
        return isFinite(n) ? n : 0;
    }

    function guarded(what, step) {
        try {
            step();
        } catch (error) {
            debugView(what + ": " + error);
        }
    }

    function showNotice() {
        var box = document.getElementById("tile_notice_box");
        box.textContent = value("tile_notice");
        box.hidden = !(started && tilesUnavailable);
    }

    function maybeStart() {
        if (started || !valuesArrived || bridge === null || start === null) return;
        started = true;
        guarded("start", start);
        showNotice();
    }

    function setValues(values) {
        Object.keys(values).forEach(function (name) {
            var element = document.getElementById(name);
            if (element) element.value = String(values[name]);
        });
        valuesArrived = true;
        maybeStart();
        showNotice();
    }

    // Calls a method of the window; `done` gets its result.
    function call(method, args, done) {
        if (bridge === null) return;
        bridge[method].apply(bridge, args.concat([function (result) {
            if (done) guarded(method, function () { done(result); });
        }]));
    }

    function debugView(text) {
        call("DebugView", [String(text)]);
    }

    function escapeHtml(text) {
        var span = document.createElement("span");
        span.textContent = text;
        return span.innerHTML;
    }

    function setTilesUnavailable(unavailable) {
        tilesUnavailable = unavailable;
        showNotice();
    }

    // The tile layer of the configured server on `map`; without one the
    // map stays a plain background and the notice shows.
    function addTiles(map) {
        map.attributionControl.setPrefix(false);
        var url = value("tile_url");
        if (!url) {
            setTilesUnavailable(true);
            return;
        }
        var layer = L.tileLayer(url, { maxZoom: 19, attribution: escapeHtml(value("tile_attribution")) });
        layer.on("loading", function () {
            round = { loaded: 0, failed: 0 };
        });
        layer.on("tileload", function () {
            round.loaded += 1;
            setTilesUnavailable(false);
        });
        layer.on("tileerror", function () {
            round.failed += 1;
            setTilesUnavailable(round.loaded === 0);
        });
        layer.addTo(map);
    }

    // The marker picture lies beside Leaflet in the program's resources.
    function useBuiltInMarker() {
        L.Icon.Default.imagePath = "leaflet/images/";
    }

    // The page's script state, for the window's tests and for diagnosis.
    function state() {
        var common = { started: started, tilesUnavailable: tilesUnavailable,
                       noticeShown: !document.getElementById("tile_notice_box").hidden };
        var own = pageState ? pageState() : {};
        Object.keys(own).forEach(function (key) { common[key] = own[key]; });
        return common;
    }

    window.addEventListener("error", function (event) {
        event.preventDefault();
    });

    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.external;
        maybeStart();
    });

    return {
        value: value,
        number: number,
        call: call,
        debugView: debugView,
        guarded: guarded,
        addTiles: addTiles,
        useBuiltInMarker: useBuiltInMarker,
        setValues: setValues,
        state: state,
        // `startPage` runs once, when the page has its values and the
        // window's methods; `statePage` adds the page's own state.
        onStart: function (startPage, statePage) {
            start = startPage;
            pageState = statePage;
            maybeStart();
        }
    };
})();
