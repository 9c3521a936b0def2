// The mainland-China map page. Its tiles are drawn in GCJ-02 coordinates,
// so the car's GPS (WGS-84) place is shifted (gcj02.js) before the marker
// is placed; without the shift the marker lies a few hundred metres off the
// roads. No track is drawn here.
//
// At the start the map is centred on (start_lat, start_lng) at zoom 15 with
// a marker there; 2 s later the loop starts: every 2 s it reads map_x and
// map_y, reports them (DebugView), and when both are non-zero moves the
// marker to the shifted place and pans there.
"use strict";

(function () {
    var map = null;
    var marker = null;
    var shown = null;

    function moveMarker(latitude, longitude) {
        if (marker) map.removeLayer(marker);
        marker = L.marker([latitude, longitude]).addTo(map);
    }

    function refresh() {
        MapPage.guarded("refresh", function () {
            var x = MapPage.number("map_x");
            var y = MapPage.number("map_y");
            MapPage.debugView("map_x=" + x + " map_y=" + y);
            if (x === 0 || y === 0) return;
            var shifted = Gcj02.fromWgs84(y, x);
            shown = [shifted.latitude, shifted.longitude];
            map.panTo(shown);
            moveMarker(shown[0], shown[1]);
        });
    }

    function start() {
        MapPage.useBuiltInMarker();
        map = L.map("map", { zoomControl: false, doubleClickZoom: false, scrollWheelZoom: true });
        L.control.zoom({ position: "topleft" }).addTo(map);
        var centre = [MapPage.number("start_lat"), MapPage.number("start_lng")];
        map.setView(centre, 15);
        MapPage.addTiles(map);
        moveMarker(centre[0], centre[1]);
        window.setTimeout(function () {
            window.setInterval(refresh, 2000);
        }, 2000);
    }

    function state() {
        var at = marker ? marker.getLatLng() : null;
        return { marker: at ? [at.lat, at.lng] : null, shifted: shown, zoom: map ? map.getZoom() : 0 };
    }

    MapPage.onStart(start, state);
})();
