// The band-activity map page: a Leaflet map with the program's markers and
// popups. The program drives it through the qh* functions below and the caption
// script it injects (which relies on map, sendEvent, parseEvent, popuparray and
// closePopup); the page tells the program of clicks through the web channel.
'use strict';

var map = null;
// Open popups by the program's popup id.
var popuparray = {};
var qhBridge = null;
var qhMarkers = {};
var qhMarkerLayer = null;

// An event for the program: its name and data as one JSON text.
function parseEvent(AName, AData) {
  return JSON.stringify({ event: String(AName), data: AData || {} });
}

function sendEvent(AEventText) {
  if (qhBridge)
    qhBridge.postEvent(String(AEventText));
}

function closePopup(AId) {
  var popup = popuparray[AId];
  delete popuparray[AId];
  if (popup && map)
    map.closePopup(popup);
}

// ---- markers

function qhPinIcon(AFill) {
  var fill = /^#[0-9a-fA-F]{6}$/.test(AFill) ? AFill : '#2563eb';
  return L.divIcon({
    className: 'qh-pin',
    iconSize: [26, 26],
    iconAnchor: [13, 26],
    html: '<svg width="26" height="26" viewBox="0 0 26 26">' +
      '<path d="M13 25.5 C10 21 4.5 15.5 4.5 10 A8.5 8.5 0 0 1 21.5 10 C21.5 15.5 16 21 13 25.5 Z" fill="' + fill +
      '" stroke="rgba(0,0,0,0.45)" stroke-width="1"/>' +
      '<circle cx="13" cy="10" r="3.3" fill="#ffffff" fill-opacity="0.9"/></svg>'
  });
}

// AList: [{id, lat, lng, fill}], replacing every marker.
function qhSetMarkers(AList) {
  qhMarkerLayer.clearLayers();
  qhMarkers = {};
  AList.forEach(function (AItem) {
    var marker = L.marker([AItem.lat, AItem.lng], { icon: qhPinIcon(AItem.fill), keyboard: false });
    marker.on('click', function () {
      sendEvent(parseEvent('MarkerClick', { id: AItem.id }));
    });
    marker.addTo(qhMarkerLayer);
    qhMarkers[AItem.id] = marker;
  });
}

// ---- view

function qhSetCenter(ALat, ALng) {
  map.setView([ALat, ALng], map.getZoom(), { animate: false });
}

function qhSetZoom(AZoom) {
  map.setZoom(AZoom, { animate: false });
}

function qhFitBounds(APoints) {
  if (APoints.length)
    map.fitBounds(APoints, { padding: [40, 40], animate: false });
}

function qhSetDark(AIsDark) {
  document.body.classList.toggle('qh-dark', !!AIsDark);
}

// ---- popups

// Copies the program's popup markup element by element: text goes in as text,
// only plain formatting elements with their style survive, so nothing in a
// spot's texts can add an element, a handler or a link.
var qhPopupTags = { DIV: 1, SPAN: 1, B: 1, I: 1, BR: 1 };

function qhCopyInto(ASource, ATarget) {
  ASource.childNodes.forEach(function (ANode) {
    if (ANode.nodeType === Node.TEXT_NODE) {
      ATarget.appendChild(document.createTextNode(ANode.nodeValue));
    } else if (ANode.nodeType === Node.ELEMENT_NODE && qhPopupTags[ANode.tagName]) {
      var element = document.createElement(ANode.tagName.toLowerCase());
      var style = ANode.getAttribute('style');
      if (style)
        element.setAttribute('style', style);
      qhCopyInto(ANode, element);
      ATarget.appendChild(element);
    }
  });
}

function qhPopupContent(AHtml) {
  // A parsed document of its own is inert: it loads nothing and runs nothing.
  var parsed = new DOMParser().parseFromString('<body>' + AHtml + '</body>', 'text/html');
  var root = document.createElement('div');
  root.className = 'qh-popup-body';
  qhCopyInto(parsed.body, root);
  return root;
}

function qhShowPopup(AId, ALat, ALng, AHtml, AOffsetX, AOffsetY, APan) {
  var popup = L.popup({
    offset: L.point(AOffsetX, AOffsetY),
    autoPan: !!APan,
    autoPanPadding: L.point(8, 8),
    minWidth: 225,
    maxWidth: 340
  }).setLatLng([ALat, ALng]).setContent(qhPopupContent(AHtml));
  popup.on('remove', function () {
    if (popuparray[AId] === popup)
      delete popuparray[AId];
  });
  popuparray[AId] = popup;
  popup.openOn(map);
}

// ---- start

(function () {
  map = L.map('map', {
    center: [39.5, -98.35],
    zoom: 3,
    minZoom: 1,
    maxZoom: 18,
    worldCopyJump: true,
    attributionControl: false
  });
  qhMarkerLayer = L.layerGroup().addTo(map);
  map.on('click', function (AEvent) {
    sendEvent(parseEvent('MapClick', { lat: AEvent.latlng.lat, lng: AEvent.latlng.lng }));
  });
  new QWebChannel(qt.webChannelTransport, function (AChannel) {
    qhBridge = AChannel.objects.qhMap;
    var tiles = String(qhBridge.tileAddress || '');
    if (tiles) {
      L.tileLayer(tiles, { maxZoom: 18 }).addTo(map);
      // Plain text: a link here would lead the page away from the map.
      L.control.attribution({ prefix: false }).addAttribution('\u00a9 OpenStreetMap contributors').addTo(map);
    }
    sendEvent(parseEvent('MapInitialized'));
  });
})();
