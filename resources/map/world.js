// The world map page.
//
// Every 2 s it reads map_valid, map_x, map_y and map_status. Unless the
// state is "pause" or "stop", and when the position is not 0: it builds the
// group's track if there is none yet (Createline) and places the marker.
//
// Createline asks the window for the track (JS2C_GetGPSData: latitude,
// longitude and frame of each point, then, while the playing recording lies
// in the group, how many points its earlier recordings have), draws it in
// red and places the marker at that point (the last value, limited to the
// last point). The window also calls Createline when the group changes and
// when the track it was asked for has arrived.
//
// Placing the marker asks for the playing frame (JS2C_GetJpgNum). A frame
// already shown changes nothing; otherwise the track up to the first point
// past that frame is drawn in blue, the map pans to the place and the
// marker moves there (to that track point when the frame is 0).
"use strict";

(function () {
    var map = null;
    var marker = null;
    var redLine = null;
    var blueLine = null;
    var points = [];
    var frames = [];
    var drawn = false;
    var lastJpg = -1;
    var trackRequest = 0;
    var refreshes = 0;
    var red = { color: "#FF0000", opacity: 0.5, weight: 4 };
    var blue = { color: "#0000FF", opacity: 0.5, weight: 4 };

    function drawing() {
        return MapPage.number("flag_draw") === 1;
    }

    function removeLines() {
        if (redLine) map.removeLayer(redLine);
        if (blueLine) map.removeLayer(blueLine);
        redLine = blueLine = null;
    }

    function moveMarker(latitude, longitude) {
        map.panTo([latitude, longitude]);
        if (marker) map.removeLayer(marker);
        marker = L.marker([latitude, longitude]).addTo(map);
    }

    function placeMarkerAtFrame(latitude, longitude, jpg) {
        if (jpg === lastJpg) return;
        lastJpg = jpg;
        MapPage.debugView("jpgnum=" + jpg);
        if (points.length > 0) {
            var i = 0;
            while (i < points.length - 1 && frames[i] <= jpg) i += 1;
            MapPage.debugView("i=" + i);
            if (blueLine) map.removeLayer(blueLine);
            blueLine = L.polyline(points.slice(0, i + 1), blue).addTo(map);
            if (jpg === 0) {
                latitude = points[i][0];
                longitude = points[i][1];
            }
        }
        moveMarker(latitude, longitude);
    }

    function placeMarker(latitude, longitude) {
        if (!drawing()) {
            moveMarker(latitude, longitude);
            return;
        }
        MapPage.call("JS2C_GetrecMidindx", [], function () {
            MapPage.call("JS2C_GetJpgNum", [], function (jpgText) {
                placeMarkerAtFrame(latitude, longitude, parseInt(jpgText, 10) || 0);
            });
        });
    }

    function drawTrack(array) {
        removeLines();
        points = [];
        frames = [];
        drawn = false;
        lastJpg = -1;
        if (!Array.isArray(array) || array.length <= 1) return;
        for (var k = 0; k + 2 < array.length; k += 3) {
            points.push([array[k], array[k + 1]]);
            frames.push(array[k + 2]);
        }
        if (points.length === 0) return;
        redLine = L.polyline(points, red).addTo(map);
        drawn = true;
        var index = Math.max(0, Math.min(Math.floor(array[array.length - 1]), points.length - 1));
        MapPage.debugView("indexClipTframe=" + index);
        placeMarker(points[index][0], points[index][1]);
    }

    // Forgets the track and asks the window for the group's track.
    function Createline() {
        if (map === null) return;
        removeLines();
        points = [];
        frames = [];
        drawn = false;
        if (!drawing()) return;
        var request = ++trackRequest;
        MapPage.call("JS2C_GetGPSData", [], function (array) {
            if (request === trackRequest) drawTrack(array);
        });
    }

    function refresh() {
        refreshes += 1;
        MapPage.guarded("refresh", function () {
            var x = MapPage.number("map_x");
            var y = MapPage.number("map_y");
            var status = MapPage.value("map_status").toLowerCase();
            if (status === "pause" || status === "stop" || x === 0 || y === 0) return;
            if (!drawn) Createline();
            placeMarker(y, x);
        });
    }

    function start() {
        MapPage.useBuiltInMarker();
        map = L.map("map", { doubleClickZoom: false, keyboard: true });
        map.setView([MapPage.number("start_lat"), MapPage.number("start_lng")], 16);
        MapPage.addTiles(map);
        L.control.scale().addTo(map);
        window.setInterval(refresh, 2000);
    }

    function state() {
        var at = marker ? marker.getLatLng() : null;
        return {
            drawn: drawn,
            points: points.length,
            played: blueLine ? blueLine.getLatLngs().length : 0,
            marker: at ? [at.lat, at.lng] : null,
            markerFrame: lastJpg,
            refreshes: refreshes,
            zoom: map ? map.getZoom() : 0
        };
    }

    window.Createline = Createline;
    MapPage.onStart(start, state);
})();
