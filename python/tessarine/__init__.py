"""tessarine: read PSD documents from Python.

A ctypes binding over the library's C interface (tessarine.h); no compiled
extension. numpy is optional: pictures come back as numpy arrays (H x W x 4,
uint8 or uint16) when it is installed, and otherwise as Picture: the bytes,
with the picture's width, height and format.

    import tessarine
    doc = tessarine.open("picture.psd")          # a path, or the file's bytes
    print(doc.width, doc.height, doc.depth)
    for layer in doc.layers:                      # bottom-most first
        print("  " * layer.depth, layer.name, layer.kind_name)
    rgba = doc.composite()                        # numpy array or Picture
    doc.save_png("composite.png")

The shared library is found through the TESSARINE_LIBRARY environment
variable, then inside this package (pip install copies the library it was
built with there), then where cmake --install put it for this package, then
on the system's library path.
"""

import ctypes
import ctypes.util
import json
import os
import re
import sys

__all__ = ["open", "Document", "Layer", "Pattern", "Picture", "Text", "TextRun", "TextParagraph", "Error", "version",
           "RGBA8", "RGBA8_PREMULTIPLIED", "BGRA8_PREMULTIPLIED", "RGBA16", "GRAY8", "RGBA32F",
           "LOAD_ALL", "LOAD_HEADER", "LOAD_COMPOSITE", "LOAD_LAYERS"]

RGBA8, RGBA8_PREMULTIPLIED, BGRA8_PREMULTIPLIED, RGBA16, GRAY8, RGBA32F = 0, 1, 2, 3, 4, 5
LOAD_ALL, LOAD_HEADER, LOAD_COMPOSITE, LOAD_LAYERS = 0, 1, 2, 3

_LAYER_GROUP = 2
_LAYER_PIXEL = 0


class Error(Exception):
    """A call into the library failed; `status` is its status code."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status

    def __reduce__(self):
        # Whole across processes (multiprocessing, a Dask worker's result).
        return (type(self), (self.status, str(self)))


# ---------------------------------------------------------------- structures
#
# The C structs, field for field (tessarine.h). Each the library fills or
# takes starts with its size; _sized() sets it. python/tests checks these
# layouts against the C compiler's.

class _RenderOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("layer", ctypes.c_int32),
                ("hide", ctypes.POINTER(ctypes.c_int32)), ("hide_count", ctypes.c_size_t),
                ("show", ctypes.POINTER(ctypes.c_int32)), ("show_count", ctypes.c_size_t),
                ("threads", ctypes.c_int32), ("flatten", ctypes.c_int32)]


class _RenderGap(ctypes.Structure):
    _fields_ = [("layer", ctypes.c_int32), ("features", ctypes.c_char_p)]


class _RenderReport(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("approximate", ctypes.c_int32), ("gap_count", ctypes.c_int32),
                ("gaps", ctypes.POINTER(_RenderGap))]


class _Provenance(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("state", ctypes.c_int32), ("evidence", ctypes.c_int32),
                ("words", ctypes.c_char_p)]


class _Options(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("load", ctypes.c_int32),
                ("memory_budget", ctypes.c_uint64), ("max_dimension", ctypes.c_int64),
                ("max_descriptor_depth", ctypes.c_int32), ("composite_fallback", ctypes.c_int32),
                ("keep_16bit", ctypes.c_int32), ("threads", ctypes.c_int32),
                ("color", ctypes.c_int32), ("intent", ctypes.c_int32),
                ("keep_mode_samples", ctypes.c_int32)]


class _ColorInfo(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("srgb", ctypes.c_int32), ("intent", ctypes.c_int32),
                ("profile_name", ctypes.c_char * 256), ("message", ctypes.c_char * 512)]


INTENTS = ("perceptual", "relative", "saturation", "absolute")


class _Report(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("status", ctypes.c_int32), ("composite_only", ctypes.c_int32),
                ("layers_status", ctypes.c_int32), ("message", ctypes.c_char * 512),
                ("without_pixels", ctypes.c_int32), ("truncated", ctypes.c_int32),
                ("declared_size", ctypes.c_int64), ("file_size", ctypes.c_int64)]


class _Info(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32)] + [(name, ctypes.c_int32) for name in
                ("width", "height", "depth", "color_mode", "channels", "base_channels",
                 "extra_channels", "layer_count", "pattern_count", "load", "version")] + \
               [("file_size", ctypes.c_int64), ("declared_size", ctypes.c_int64), ("converts", ctypes.c_int32)]


class _Rect(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int32) for name in ("left", "top", "right", "bottom")]


class _Layer(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32),
                ("index", ctypes.c_int32), ("record", ctypes.c_int32), ("parent", ctypes.c_int32),
                ("kind", ctypes.c_int32), ("kind_key", ctypes.c_char * 5),
                ("kind_name", ctypes.c_char_p), ("blend_mode", ctypes.c_char * 5),
                ("name", ctypes.c_char_p), ("legacy_name", ctypes.c_char_p),
                ("bounds", _Rect), ("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("opacity", ctypes.c_int32), ("fill_opacity", ctypes.c_int32),
                ("visible", ctypes.c_int32), ("clipping", ctypes.c_int32),
                ("pass_through", ctypes.c_int32), ("is_type", ctypes.c_int32),
                ("attachment_count", ctypes.c_int32), ("effects", ctypes.c_char_p),
                ("channel_count", ctypes.c_int32), ("mask_present", ctypes.c_int32),
                ("mask_bounds", _Rect), ("mask_default_color", ctypes.c_int32),
                ("mask_disabled", ctypes.c_int32), ("mask_relative", ctypes.c_int32),
                ("mask_inverted", ctypes.c_int32),
                ("blend_key", ctypes.c_char * 5), ("layer_id", ctypes.c_uint32),
                ("color_tag", ctypes.c_int32), ("locks", ctypes.c_uint32),
                ("knockout", ctypes.c_int32), ("blend_clipped", ctypes.c_int32),
                ("vector_raster_present", ctypes.c_int32), ("vector_raster_bounds", _Rect),
                ("vector_raster_default_color", ctypes.c_int32), ("vector_raster_disabled", ctypes.c_int32),
                ("vector_raster_relative", ctypes.c_int32), ("vector_raster_inverted", ctypes.c_int32)]


class _Pattern(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("color_mode", ctypes.c_int32), ("has_picture", ctypes.c_int32),
                ("name", ctypes.c_char_p), ("id", ctypes.c_char_p)]


class _PngOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("level", ctypes.c_int32), ("strategy", ctypes.c_int32),
                ("filters", ctypes.c_int32), ("icc_profile", ctypes.POINTER(ctypes.c_uint8)),
                ("icc_profile_size", ctypes.c_size_t), ("pixels_per_meter_x", ctypes.c_uint32),
                ("pixels_per_meter_y", ctypes.c_uint32), ("srgb", ctypes.c_int32),
                ("threads", ctypes.c_int32)]


class _Resolution(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("horizontal", ctypes.c_double), ("vertical", ctypes.c_double),
                ("horizontal_unit", ctypes.c_int32), ("vertical_unit", ctypes.c_int32)]


# Image resources: the interpreted ones, the thumbnail, layer comps.

class _DocumentResources(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("global_angle", ctypes.c_int32), ("global_altitude", ctypes.c_int32),
                ("has_version_info", ctypes.c_int32), ("version_info_version", ctypes.c_int32),
                ("has_real_merged_data", ctypes.c_int32), ("writer_name", ctypes.c_char_p),
                ("reader_name", ctypes.c_char_p), ("file_version", ctypes.c_int32), ("has_grid", ctypes.c_int32),
                ("grid_horizontal", ctypes.c_double), ("grid_vertical", ctypes.c_double),
                ("guide_count", ctypes.c_int32), ("slice_count", ctypes.c_int32), ("comp_count", ctypes.c_int32),
                ("last_applied_comp", ctypes.c_uint32), ("url_count", ctypes.c_int32),
                ("xmp", ctypes.c_void_p), ("xmp_size", ctypes.c_size_t),
                ("exif", ctypes.c_void_p), ("exif_size", ctypes.c_size_t),
                ("print_flags", ctypes.c_void_p), ("print_flags_size", ctypes.c_size_t)]


class _Thumbnail(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("resource", ctypes.c_int32), ("format", ctypes.c_int32),
                ("width", ctypes.c_int32), ("height", ctypes.c_int32), ("bgr", ctypes.c_int32),
                ("jpeg", ctypes.c_void_p), ("jpeg_size", ctypes.c_size_t)]


class _Guide(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("position", ctypes.c_double), ("horizontal", ctypes.c_int32)]


class _Slice(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("id", ctypes.c_int32), ("group_id", ctypes.c_int32),
                ("origin", ctypes.c_int32), ("bounds", _Rect), ("name", ctypes.c_char_p), ("url", ctypes.c_char_p)]


class _Url(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("id", ctypes.c_uint32), ("url", ctypes.c_char_p)]


class _LayerComp(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("id", ctypes.c_uint32), ("name", ctypes.c_char_p),
                ("comment", ctypes.c_char_p), ("captures_visibility", ctypes.c_int32),
                ("captures_position", ctypes.c_int32), ("captures_appearance", ctypes.c_int32)]


class _LayerCompState(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("recorded", ctypes.c_int32), ("visible", ctypes.c_int32),
                ("has_offset", ctypes.c_int32), ("offset_x", ctypes.c_double), ("offset_y", ctypes.c_double),
                ("has_reference_point", ctypes.c_int32), ("reference_x", ctypes.c_double),
                ("reference_y", ctypes.c_double), ("appearance", ctypes.c_int32)]


def _sized(structure):
    """A struct to hand the library: zeroed, with its size set."""
    s = structure()
    s.size = ctypes.sizeof(structure)
    return s


# Every ctypes mirror of a C struct, by its C name (the layout test walks them).
_STRUCTS = {"tessarine_options": _Options, "tessarine_open_report": _Report, "tessarine_info": _Info,
            "tessarine_resolution": _Resolution, "tessarine_rect": _Rect, "tessarine_layer": _Layer,
            "tessarine_pattern": _Pattern, "tessarine_render_options": _RenderOptions,
            "tessarine_render_gap": _RenderGap, "tessarine_render_report": _RenderReport,
            "tessarine_provenance": _Provenance, "tessarine_png_options": _PngOptions,
            "tessarine_document_resources": _DocumentResources, "tessarine_thumbnail": _Thumbnail,
            "tessarine_guide": _Guide, "tessarine_slice": _Slice, "tessarine_url": _Url,
            "tessarine_layer_comp": _LayerComp, "tessarine_layer_comp_state": _LayerCompState,
            "tessarine_color_info": _ColorInfo}


# ------------------------------------------------------------------- library

def _library_candidates():
    explicit = os.environ.get("TESSARINE_LIBRARY")
    if explicit:
        yield explicit
    here = os.path.dirname(os.path.abspath(__file__))
    for name in sorted(os.listdir(here)):  # copied in by pip install
        if re.fullmatch(r"(lib)?tessarine(\.so\.[0-9]+|\.[0-9]+\.dylib|\.dll)", name):
            yield os.path.join(here, name)
    try:  # written by cmake --install
        from . import _installed
        yield os.path.normpath(os.path.join(here, _installed.LIBRARY))
    except ImportError:
        pass
    found = ctypes.util.find_library("tessarine")
    if found:
        yield found


def _load():
    tried = []
    for candidate in _library_candidates():
        if os.path.sep in candidate and not os.path.exists(candidate):
            continue
        try:
            return ctypes.CDLL(candidate)
        except OSError as e:
            tried.append("%s (%s)" % (candidate, e))
    raise ImportError("tessarine: the shared library was not found; set TESSARINE_LIBRARY to its path"
                      + ("; tried: " + ", ".join(tried) if tried else ""))


_lib = _load()
_doc_p = ctypes.c_void_p
_P = ctypes.POINTER


def _sig(name, restype, *argtypes):
    f = getattr(_lib, name)
    f.restype = restype
    f.argtypes = list(argtypes)
    return f


_version = _sig("tessarine_version", ctypes.c_char_p)
_libraries = _sig("tessarine_libraries", ctypes.c_char_p)
_status_text = _sig("tessarine_status_text", ctypes.c_char_p, ctypes.c_int)
_options_init = _sig("tessarine_options_init_size", None, _P(_Options), ctypes.c_size_t)
_open_file = _sig("tessarine_open_file", ctypes.c_int, ctypes.c_char_p, _P(_Options), _P(_doc_p), _P(_Report))
_open_memory = _sig("tessarine_open_memory", ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, _P(_Options),
                    _P(_doc_p), _P(_Report))
_close = _sig("tessarine_close", None, _doc_p)
_get_info = _sig("tessarine_get_info", ctypes.c_int, _doc_p, _P(_Info))
_get_resolution = _sig("tessarine_get_resolution", ctypes.c_int, _doc_p, _P(_Resolution))
_get_resource = _sig("tessarine_get_resource", ctypes.c_int, _doc_p, ctypes.c_int,
                     _P(ctypes.POINTER(ctypes.c_uint8)), _P(ctypes.c_size_t))
_layer_count = _sig("tessarine_layer_count", ctypes.c_int, _doc_p)
_get_layer = _sig("tessarine_get_layer", ctypes.c_int, _doc_p, ctypes.c_int, _P(_Layer))
_layer_channels = _sig("tessarine_get_layer_channels", ctypes.c_int, _doc_p, ctypes.c_int,
                       _P(ctypes.POINTER(ctypes.c_int16)), _P(ctypes.c_size_t))
_attachments_json = _sig("tessarine_layer_attachments_json", ctypes.c_int, _doc_p, ctypes.c_int,
                         _P(ctypes.c_char_p))
_patterns_json = _sig("tessarine_patterns_json", ctypes.c_int, _doc_p, _P(ctypes.c_char_p))
_document_json = _sig("tessarine_document_json", ctypes.c_int, _doc_p, _P(ctypes.c_char_p))
_buffer_size = _sig("tessarine_buffer_size", ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int)
_composite_pixels = _sig("tessarine_composite_pixels", ctypes.c_int, _doc_p, ctypes.c_int, ctypes.c_void_p,
                         ctypes.c_size_t, ctypes.c_size_t)
_layer_pixels = _sig("tessarine_layer_pixels", ctypes.c_int, _doc_p, ctypes.c_int, ctypes.c_int,
                     ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t)
_mask_pixels = _sig("tessarine_layer_mask_pixels", ctypes.c_int, _doc_p, ctypes.c_int, ctypes.c_int,
                    ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t)
_get_pattern = _sig("tessarine_get_pattern", ctypes.c_int, _doc_p, ctypes.c_int, _P(_Pattern))
_pattern_pixels = _sig("tessarine_pattern_pixels", ctypes.c_int, _doc_p, ctypes.c_int, ctypes.c_int,
                       ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t)
_read_band = _sig("tessarine_read_band", ctypes.c_int, _doc_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                  ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t)
_pixels_band = _sig("tessarine_pixels_band", ctypes.c_int, _doc_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                    ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t)
_save_png = _sig("tessarine_save_png", ctypes.c_int, _doc_p, ctypes.c_int, ctypes.c_char_p)
_encode_png = _sig("tessarine_encode_png", ctypes.c_int, _doc_p, ctypes.c_int,
                   _P(ctypes.POINTER(ctypes.c_uint8)), _P(ctypes.c_size_t))
_free = _sig("tessarine_free", None, ctypes.c_void_p)
_render_options_init = _sig("tessarine_render_options_init_size", None, _P(_RenderOptions), ctypes.c_size_t)
_render = _sig("tessarine_render", ctypes.c_int, _doc_p, _P(_RenderOptions), ctypes.c_int, ctypes.c_void_p,
               ctypes.c_size_t, ctypes.c_size_t, _P(_RenderReport))
_render_save_png = _sig("tessarine_render_save_png", ctypes.c_int, _doc_p, _P(_RenderOptions), ctypes.c_char_p,
                        _P(_RenderReport))
_composite_provenance = _sig("tessarine_composite_provenance", ctypes.c_int, _doc_p, _P(_Provenance))
_color_management = _sig("tessarine_color_management", ctypes.c_int, _doc_p, _P(_ColorInfo))
_best_composite = _sig("tessarine_best_composite", ctypes.c_int, _doc_p, ctypes.c_int, ctypes.c_void_p,
                       ctypes.c_size_t, ctypes.c_size_t, _P(ctypes.c_int32), _P(_RenderReport))

# ---------------------------------------------------------------------- text
#
# Type layers (tessarine_layer_text): the structures, the prototype, and the
# objects Layer.text gives.

_LAYER_TYPE = 20
_NO_PICTURE = -1003


class _TextColor(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int32), ("value_count", ctypes.c_int32), ("values", ctypes.c_double * 4)]


class _TextRun(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("start", ctypes.c_int32), ("length", ctypes.c_int32),
                ("font", ctypes.c_int32)] + \
               [(name, ctypes.c_double) for name in ("font_size", "tracking", "kerning", "leading",
                                                     "baseline_shift", "horizontal_scale", "vertical_scale")] + \
               [(name, ctypes.c_int32) for name in ("auto_kerning", "auto_leading", "faux_bold", "faux_italic",
                                                    "underline", "strikethrough", "caps", "baseline", "fill",
                                                    "stroke")] + \
               [("fill_color", _TextColor), ("stroke_color", _TextColor)]


class _TextParagraph(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("start", ctypes.c_int32), ("length", ctypes.c_int32),
                ("justification", ctypes.c_int32)] + \
               [(name, ctypes.c_double) for name in ("first_line_indent", "start_indent", "end_indent",
                                                     "space_before", "space_after", "auto_leading")] + \
               [("leading_type", ctypes.c_int32)]


class _TextFont(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("name", ctypes.c_char_p), ("font_type", ctypes.c_int32),
                ("script", ctypes.c_int32), ("synthetic", ctypes.c_int32)]


class _Text(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("text", ctypes.c_void_p), ("text_length", ctypes.c_size_t),
                ("transform", ctypes.c_double * 6), ("orientation", ctypes.c_char * 5),
                ("anti_alias", ctypes.c_char * 5), ("writing_direction", ctypes.c_int32), ("bounds", _Rect),
                ("text_bounds", ctypes.c_double * 4), ("bounding_box", ctypes.c_double * 4),
                ("warp_style", ctypes.c_char_p), ("warp_value", ctypes.c_double),
                ("warp_perspective", ctypes.c_double), ("warp_perspective_other", ctypes.c_double),
                ("warp_rotate", ctypes.c_char * 5), ("engine_data", ctypes.c_int32), ("engine_cut", ctypes.c_int32),
                ("versions_known", ctypes.c_int32),
                ("run_count", ctypes.c_int32), ("runs", ctypes.c_void_p),
                ("paragraph_count", ctypes.c_int32), ("paragraphs", ctypes.c_void_p),
                ("font_count", ctypes.c_int32), ("fonts", ctypes.c_void_p)]


_STRUCTS.update({"tessarine_text_color": _TextColor, "tessarine_text_run": _TextRun,
                 "tessarine_text_paragraph": _TextParagraph, "tessarine_text_font": _TextFont,
                 "tessarine_text": _Text})

_layer_text = _sig("tessarine_layer_text", ctypes.c_int, _doc_p, ctypes.c_int, _P(_Text))

_JUSTIFICATIONS = ("left", "right", "center", "justify_left", "justify_right", "justify_center", "justify_all")


def _elements(address, count, structure):
    """The elements of an array the library owns, each as many bytes apart as
    its own `size` says (a later library may add fields at their end)."""
    out = []
    at = address
    for _ in range(count):
        element = structure.from_address(at)
        out.append(element)
        at += element.size
    return out


def _code(raw):
    return raw.decode("latin-1") or None


class TextRun:
    """A character style run: `start` and `length` in bytes of the UTF-8
    text (Text.text_bytes), `text` its characters, `font` its PostScript
    name (or None) and the values that apply to it."""

    def __init__(self, raw, fonts, utf8):
        self.start, self.length = raw.start, raw.length
        self.text = utf8[raw.start:raw.start + raw.length].decode("utf-8", "replace")
        self.font = fonts[raw.font] if 0 <= raw.font < len(fonts) else None
        for name in ("font_size", "tracking", "kerning", "leading", "baseline_shift", "horizontal_scale",
                     "vertical_scale", "caps", "baseline"):
            setattr(self, name, getattr(raw, name))
        for name in ("auto_kerning", "auto_leading", "faux_bold", "faux_italic", "underline", "strikethrough",
                     "fill", "stroke"):
            setattr(self, name, bool(getattr(raw, name)))
        # Colours as stored: (alpha, red, green, blue) in 0..1 for the usual type 1.
        self.fill_color = tuple(raw.fill_color.values[:raw.fill_color.value_count])
        self.stroke_color = tuple(raw.stroke_color.values[:raw.stroke_color.value_count])

    def __repr__(self):
        return "<tessarine.TextRun %r %s %gpt>" % (self.text, self.font, self.font_size)


class TextParagraph:
    """A paragraph: its range in bytes of the text, `justification` ("left",
    "right", "center", "justify_left", ... "justify_all", or the number
    stored) and its indents and spacing in points."""

    def __init__(self, raw, utf8):
        self.start, self.length = raw.start, raw.length
        self.text = utf8[raw.start:raw.start + raw.length].decode("utf-8", "replace")
        j = raw.justification
        self.justification = _JUSTIFICATIONS[j] if 0 <= j < len(_JUSTIFICATIONS) else j
        for name in ("first_line_indent", "start_indent", "end_indent", "space_before", "space_after",
                     "auto_leading", "leading_type"):
            setattr(self, name, getattr(raw, name))


class Text:
    """The text of a type layer: `text` (line breaks as "\\n"), `transform`
    (xx, xy, yx, yy, tx, ty), `fonts` (PostScript names), `runs` and
    `paragraphs`, the warp and the bounds."""

    def __init__(self, raw):
        utf8 = ctypes.string_at(raw.text, raw.text_length) if raw.text else b""
        self.text_bytes = utf8
        self.text = utf8.decode("utf-8", "replace")
        self.transform = tuple(raw.transform)
        self.orientation = _code(raw.orientation)
        self.anti_alias = _code(raw.anti_alias)
        self.writing_direction = raw.writing_direction if raw.writing_direction >= 0 else None
        b = raw.bounds
        self.bounds = (b.left, b.top, b.right, b.bottom)
        self.text_bounds = tuple(raw.text_bounds)
        self.bounding_box = tuple(raw.bounding_box)
        self.warp = {"style": _text(raw.warp_style), "value": raw.warp_value,
                     "perspective": raw.warp_perspective, "perspective_other": raw.warp_perspective_other,
                     "rotate": _code(raw.warp_rotate)}
        self.engine_data = bool(raw.engine_data)
        self.engine_cut = bool(raw.engine_cut)
        self.versions_known = bool(raw.versions_known)
        fonts = _elements(raw.fonts, raw.font_count, _TextFont)
        self.fonts = [_text(f.name) for f in fonts]
        self.runs = [TextRun(r, self.fonts, utf8) for r in _elements(raw.runs, raw.run_count, _TextRun)]
        self.paragraphs = [TextParagraph(p, utf8)
                           for p in _elements(raw.paragraphs, raw.paragraph_count, _TextParagraph)]

    def __str__(self):
        return self.text

    def __repr__(self):
        first = self.text.split("\n", 1)[0]
        return "<tessarine.Text %r, %d runs>" % (first, len(self.runs))


def _layer_text_of(layer):
    raw = _sized(_Text)
    status = _layer_text(layer._document._handle, layer.index, ctypes.byref(raw))
    if status == _NO_PICTURE:
        return None
    _check(status)
    return Text(raw)

# -------------------------------------------------------------- vector masks

class _VectorKnot(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("linked", ctypes.c_int32),
                ("x", ctypes.c_double), ("y", ctypes.c_double), ("in_x", ctypes.c_double),
                ("in_y", ctypes.c_double), ("out_x", ctypes.c_double), ("out_y", ctypes.c_double),
                ("stored", ctypes.c_int32 * 6)]


class _VectorSubpath(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32)] + [(name, ctypes.c_int32) for name in (
        "closed", "operation", "shape_operation", "fill_rule", "origin_index", "declared_knots", "first_knot",
        "knot_count")]


class _VectorMask(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("block", ctypes.c_char * 5), ("version", ctypes.c_int32),
                ("flags", ctypes.c_uint32), ("inverted", ctypes.c_int32), ("not_linked", ctypes.c_int32),
                ("disabled", ctypes.c_int32), ("shape", ctypes.c_int32), ("initial_fill_rule", ctypes.c_int32),
                ("path_fill_rule", ctypes.c_int32), ("has_clipboard", ctypes.c_int32),
                ("clipboard", ctypes.c_double * 4), ("canvas_width", ctypes.c_int32),
                ("canvas_height", ctypes.c_int32), ("cut", ctypes.c_int32),
                ("subpath_count", ctypes.c_int32), ("subpaths", ctypes.c_void_p),
                ("knot_count", ctypes.c_int32), ("knots", ctypes.c_void_p)]


class _VectorStroke(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("enabled", ctypes.c_int32), ("fill_enabled", ctypes.c_int32),
                ("width", ctypes.c_double), ("width_unit", ctypes.c_char * 5), ("dash_offset", ctypes.c_double),
                ("miter_limit", ctypes.c_double), ("line_cap", ctypes.c_int32), ("line_join", ctypes.c_int32),
                ("alignment", ctypes.c_int32), ("scale_lock", ctypes.c_int32), ("stroke_adjust", ctypes.c_int32),
                ("blend_mode", ctypes.c_char * 5), ("opacity", ctypes.c_double), ("resolution", ctypes.c_double),
                ("content_kind", ctypes.c_int32), ("color", ctypes.c_uint32), ("dash_count", ctypes.c_int32),
                ("dashes", ctypes.POINTER(ctypes.c_double))]


_STRUCTS.update({"tessarine_vector_knot": _VectorKnot, "tessarine_vector_subpath": _VectorSubpath,
                 "tessarine_vector_mask": _VectorMask, "tessarine_vector_stroke": _VectorStroke})

_layer_vector_mask = _sig("tessarine_layer_vector_mask", ctypes.c_int, _doc_p, ctypes.c_int, _P(_VectorMask))
_layer_vector_stroke = _sig("tessarine_layer_vector_stroke", ctypes.c_int, _doc_p, ctypes.c_int,
                            _P(_VectorStroke))

_PATH_OPERATIONS = {-1: "continue", 0: "exclude", 1: "combine", 2: "subtract", 3: "intersect"}


class VectorPath:
    """One subpath of a vector mask: `knots` are (x, y, in_x, in_y, out_x,
    out_y) in canvas pixels, the anchor then the control points before and
    after it; `linked` one flag per knot."""

    def __init__(self, raw, knots):
        self.closed = bool(raw.closed)
        self.operation = _PATH_OPERATIONS.get(raw.operation, "unknown")
        self.shape_operation = _PATH_OPERATIONS.get(raw.shape_operation, "unknown")
        self.fill_rule = raw.fill_rule
        self.origin_index = raw.origin_index
        self.declared_knots = raw.declared_knots
        mine = knots[raw.first_knot:raw.first_knot + raw.knot_count]
        self.knots = [(k.x, k.y, k.in_x, k.in_y, k.out_x, k.out_y) for k in mine]
        self.linked = [bool(k.linked) for k in mine]

    def __repr__(self):
        return "<tessarine.VectorPath %s %s, %d knots>" % (
            "closed" if self.closed else "open", self.operation, len(self.knots))


class VectorMask:
    """A layer's vector mask ("vmsk" or "vsms"): its flags and its paths."""

    def __init__(self, raw):
        self.block = raw.block.decode("latin-1")
        self.version = raw.version
        self.flags = raw.flags
        self.inverted = bool(raw.inverted)
        self.not_linked = bool(raw.not_linked)
        self.disabled = bool(raw.disabled)
        self.shape = bool(raw.shape)
        self.initial_fill_rule = None if raw.initial_fill_rule < 0 else raw.initial_fill_rule
        self.path_fill_rule = bool(raw.path_fill_rule)
        self.clipboard = tuple(raw.clipboard) if raw.has_clipboard else None
        self.canvas_size = (raw.canvas_width, raw.canvas_height)
        self.cut = bool(raw.cut)
        knots = _elements(raw.knots, raw.knot_count, _VectorKnot)
        self.paths = [VectorPath(sub, knots) for sub in _elements(raw.subpaths, raw.subpath_count, _VectorSubpath)]

    @property
    def knot_count(self):
        return sum(len(p.knots) for p in self.paths)

    def __repr__(self):
        return "<tessarine.VectorMask %s, %d paths, %d knots>" % (self.block, len(self.paths), self.knot_count)


class VectorStroke:
    """A shape's stroke ("vstk")."""

    _CAPS = ("butt", "round", "square")
    _JOINS = ("miter", "round", "bevel")
    _ALIGNMENTS = ("inside", "center", "outside")

    def __init__(self, raw):
        self.enabled = bool(raw.enabled)
        self.fill_enabled = bool(raw.fill_enabled)
        self.width = raw.width
        self.width_unit = raw.width_unit.decode("latin-1")
        self.dash_offset = raw.dash_offset
        self.miter_limit = raw.miter_limit
        self.line_cap = self._CAPS[raw.line_cap] if 0 <= raw.line_cap < 3 else raw.line_cap
        self.line_join = self._JOINS[raw.line_join] if 0 <= raw.line_join < 3 else raw.line_join
        self.alignment = self._ALIGNMENTS[raw.alignment] if 0 <= raw.alignment < 3 else raw.alignment
        self.scale_lock = bool(raw.scale_lock)
        self.stroke_adjust = bool(raw.stroke_adjust)
        self.blend_mode = raw.blend_mode.decode("latin-1")
        self.opacity = raw.opacity
        self.resolution = raw.resolution
        self.content_kind = raw.content_kind
        self.color = raw.color if raw.content_kind == 1 else None
        self.dashes = [raw.dashes[i] for i in range(raw.dash_count)] if raw.dashes else []

    def __repr__(self):
        return "<tessarine.VectorStroke %g%s %s>" % (self.width, self.width_unit, "on" if self.enabled else "off")


# The composite's matte: whether it was stored matted on white, and the
# stored form beside the straight one.
class _Matte(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("matted", ctypes.c_int32), ("evidence", ctypes.c_int32),
                ("words", ctypes.c_char_p), ("clear_pixels", ctypes.c_uint64), ("clear_white", ctypes.c_uint64),
                ("partial_pixels", ctypes.c_uint64), ("below_blend", ctypes.c_uint64)]


_STRUCTS["tessarine_matte"] = _Matte
_composite_matte = _sig("tessarine_composite_matte", ctypes.c_int, _doc_p, _P(_Matte))
_stored_composite_pixels = _sig("tessarine_stored_composite_pixels", ctypes.c_int, _doc_p, ctypes.c_int,
                                ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t)
_stored_composite_band = _sig("tessarine_stored_composite_band", ctypes.c_int, _doc_p, ctypes.c_int, ctypes.c_int,
                              ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t)
_MATTE_EVIDENCE = ("opaque", "white where clear", "fits a white blend", "not white where clear",
                   "below a white blend", "mode kept as stored", "not read")

# Image resources.
_get_resource_ids = _sig("tessarine_get_resource_ids", ctypes.c_int, _doc_p, _P(_P(ctypes.c_uint16)),
                         _P(ctypes.c_size_t))
_get_resource_name = _sig("tessarine_get_resource_name", ctypes.c_int, _doc_p, ctypes.c_int, _P(ctypes.c_char_p))
_get_document_resources = _sig("tessarine_get_document_resources", ctypes.c_int, _doc_p, _P(_DocumentResources))
_get_thumbnail = _sig("tessarine_get_thumbnail", ctypes.c_int, _doc_p, _P(_Thumbnail))
_get_guide = _sig("tessarine_get_guide", ctypes.c_int, _doc_p, ctypes.c_int, _P(_Guide))
_get_slice = _sig("tessarine_get_slice", ctypes.c_int, _doc_p, ctypes.c_int, _P(_Slice))
_get_url = _sig("tessarine_get_url", ctypes.c_int, _doc_p, ctypes.c_int, _P(_Url))
_get_layer_comp = _sig("tessarine_get_layer_comp", ctypes.c_int, _doc_p, ctypes.c_int, _P(_LayerComp))
_get_layer_comp_state = _sig("tessarine_get_layer_comp_state", ctypes.c_int, _doc_p, ctypes.c_int, ctypes.c_int,
                             _P(_LayerCompState))
_layer_comp_visibility = _sig("tessarine_layer_comp_visibility", ctypes.c_int, _doc_p, ctypes.c_int,
                              _P(ctypes.c_int32), _P(ctypes.c_size_t), _P(ctypes.c_int32), _P(ctypes.c_size_t),
                              ctypes.c_size_t)

try:
    import numpy as _np
except ImportError:  # numpy is optional
    _np = None


def version():
    """The library's version, "MAJOR.MINOR.PATCH"."""
    return _version().decode()


def libraries():
    """Every library the reader runs with and its version, in words."""
    return _libraries().decode("ascii", "replace")


def _check(status):
    if status != 0:
        raise Error(status, _status_text(status).decode("utf-8", "replace"))


def _text(raw):
    return raw.decode("utf-8", "replace") if raw is not None else ""


def _integer(name, value, low, high):
    """An argument bound for a C integer: an int from low to high, never
    cut to fit (2**32 + 1 is not 1, -1 is not 2**64 - 1)."""
    if isinstance(value, bool) or not isinstance(value, int):
        try:
            value = value.__index__()
        except AttributeError:
            raise TypeError("%s must be an integer, not %s" % (name, type(value).__name__)) from None
    if not low <= value <= high:
        raise ValueError("%s must be from %d to %d, not %d" % (name, low, high, value))
    return value


_INT32_MAX = 2**31 - 1


_CHANNELS = {RGBA8: 4, RGBA8_PREMULTIPLIED: 4, BGRA8_PREMULTIPLIED: 4, RGBA16: 4, GRAY8: 1, RGBA32F: 4}
_SAMPLE_BYTES = {RGBA16: 2, RGBA32F: 4}


class Picture(bytes):
    """A picture without numpy: its bytes (rows top-down, packed), with
    `width`, `height`, `format` (RGBA8, RGBA16, ...), `channels` and
    `shape` as numpy would give it. `data` is the plain bytes."""

    def __new__(cls, data, width, height, format):
        self = super().__new__(cls, data)
        self.width, self.height, self.format = width, height, format
        return self

    @property
    def channels(self):
        return _CHANNELS.get(self.format, 4)

    @property
    def shape(self):
        return (self.height, self.width) if self.channels == 1 else (self.height, self.width, self.channels)

    @property
    def bytes_per_sample(self):
        return _SAMPLE_BYTES.get(self.format, 1)

    @property
    def stride(self):
        return self.width * self.channels * self.bytes_per_sample

    @property
    def data(self):
        return bytes(self)

    def tobytes(self):
        return bytes(self)

    def row(self, y):
        """Row y's bytes."""
        if not 0 <= y < self.height:
            raise IndexError("row %d of a picture %d rows high" % (y, self.height))
        return bytes(self[y * self.stride:(y + 1) * self.stride])

    def __repr__(self):
        return "tessarine.Picture(%d x %d, format %d, %d bytes)" % (self.width, self.height, self.format, len(self))


def _picture(fill, width, height, fmt):
    """Calls fill(buffer, size, stride) and shapes the result."""
    size = _buffer_size(fmt, width, height)
    if size == 0:
        raise Error(-1003, "there is no such picture")
    buffer = ctypes.create_string_buffer(size)
    _check(fill(buffer, size, size // height))
    data = buffer.raw
    if _np is None:
        return Picture(data, width, height, fmt)
    if fmt == RGBA16:
        return _np.frombuffer(data, dtype=_np.uint16).reshape(height, width, 4).copy()
    if fmt == RGBA32F:
        return _np.frombuffer(data, dtype=_np.float32).reshape(height, width, 4).copy()
    if fmt == GRAY8:
        return _np.frombuffer(data, dtype=_np.uint8).reshape(height, width).copy()
    return _np.frombuffer(data, dtype=_np.uint8).reshape(height, width, 4).copy()


_NUMBER = re.compile(r"-?(?:0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?")
_SPACE = re.compile(r"[ \t\n\r]*")
_WORDS = (("true", True), ("false", False), ("null", None))


def _loads(text):
    """JSON text parsed: by json.loads, twenty times faster, unless the text
    nests deeper than Python's recursion limit lets it go (json.loads
    recurses once a level; groups may nest as deep as a file likes)."""
    try:
        return json.loads(text)
    except RecursionError:
        return _loads_without_recursion(text)


def _loads_without_recursion(text):
    """JSON text parsed with a stack of its own. Strings go through json's
    own scanner."""
    def skip(at):
        return _SPACE.match(text, at).end()

    def key(at):
        if text[at:at + 1] != '"':
            raise ValueError("a JSON object key expected at offset %d" % at)
        name, at = json.decoder.scanstring(text, at + 1)
        at = skip(at)
        if text[at:at + 1] != ":":
            raise ValueError("':' expected at offset %d" % at)
        return name, skip(at + 1)

    stack = []  # the open containers: [list] or [dict, the key of the value to come]
    at = skip(0)
    while True:
        c = text[at:at + 1]
        if c in ("{", "["):
            at = skip(at + 1)
            if text[at:at + 1] == ("}" if c == "{" else "]"):
                value, at = ({} if c == "{" else []), at + 1
            elif c == "{":
                name, at = key(at)
                stack.append([{}, name])
                continue
            else:
                stack.append([[]])
                continue
        elif c == '"':
            value, at = json.decoder.scanstring(text, at + 1)
        else:
            m = _NUMBER.match(text, at)
            if m and m.end() > at:
                value = float(m.group()) if m.group(1) or m.group(2) else int(m.group())
                at = m.end()
            else:
                for word, meaning in _WORDS:
                    if text.startswith(word, at):
                        value, at = meaning, at + len(word)
                        break
                else:
                    raise ValueError("a JSON value expected at offset %d" % at)
        # The value is whole: it goes into the innermost open container, and
        # every container it closes goes into the one around it.
        while True:
            at = skip(at)
            if not stack:
                if at != len(text):
                    raise ValueError("text after the JSON value at offset %d" % at)
                return value
            frame = stack[-1]
            if len(frame) == 2:
                frame[0][frame[1]] = value
            else:
                frame[0].append(value)
            c = text[at:at + 1]
            if c == ",":
                at = skip(at + 1)
                if len(frame) == 2:
                    frame[1], at = key(at)
                break
            if c != ("}" if len(frame) == 2 else "]"):
                raise ValueError("',' or the container's end expected at offset %d" % at)
            stack.pop()
            value, at = frame[0], at + 1


# -------------------------------------------------------------------- objects

class Layer:
    """One layer: its facts, its group (`parent`) and children, its pictures."""

    def __init__(self, document, index):
        self._document = document
        raw = _sized(_Layer)
        _check(_get_layer(document._handle, index, ctypes.byref(raw)))
        self.index = raw.index
        self.record = raw.record
        self.kind = raw.kind
        self.kind_name = _text(raw.kind_name)
        self.kind_key = raw.kind_key.decode("latin-1")
        self.name = _text(raw.name)
        self.legacy_name = _text(raw.legacy_name)
        self.blend_mode = raw.blend_mode.decode("latin-1")
        b = raw.bounds
        self.bounds = (b.left, b.top, b.right, b.bottom)
        self.width, self.height = raw.width, raw.height
        self.opacity, self.fill_opacity = raw.opacity, raw.fill_opacity
        self.visible = bool(raw.visible)
        self.clipping = bool(raw.clipping)
        self.pass_through = bool(raw.pass_through)
        self.is_type = bool(raw.is_type)
        self.effects = [e for e in _text(raw.effects).split(", ") if e]
        self.has_mask = bool(raw.mask_present)
        m = raw.mask_bounds
        self.mask_bounds = (m.left, m.top, m.right, m.bottom)
        self.mask_default_color = raw.mask_default_color
        self.mask_disabled = bool(raw.mask_disabled)
        # The record's key as stored; blend_mode is the key it is drawn with.
        self.blend_key = raw.blend_key.decode("latin-1")
        self.layer_id = raw.layer_id
        self.color_tag = raw.color_tag
        self.locks = raw.locks
        self.knockout = bool(raw.knockout)
        self.blend_clipped = bool(raw.blend_clipped)
        self.has_vector_raster = bool(raw.vector_raster_present)
        v = raw.vector_raster_bounds
        self.vector_raster_bounds = (v.left, v.top, v.right, v.bottom)
        self._parent_index = raw.parent
        self.children = []

    @property
    def is_group(self):
        return self.kind == _LAYER_GROUP

    @property
    def parent(self):
        """The group holding this layer, or None at the top level."""
        if self._parent_index < 0:
            return None
        return self._document.layers[self._parent_index]

    @property
    def depth(self):
        """How many groups hold this layer."""
        d, p = 0, self.parent
        while p is not None:
            d, p = d + 1, p.parent
        return d

    @property
    def channels(self):
        ids = ctypes.POINTER(ctypes.c_int16)()
        count = ctypes.c_size_t()
        _check(_layer_channels(self._document._handle, self.index, ctypes.byref(ids), ctypes.byref(count)))
        return [ids[i] for i in range(count.value)]

    @property
    def attachments(self):
        """Its fills, adjustments, type settings and effects, as parsed JSON."""
        text = ctypes.c_char_p()
        _check(_attachments_json(self._document._handle, self.index, ctypes.byref(text)))
        return _loads(text.value.decode("utf-8"))

    @property
    def is_type_layer(self):
        """A type layer ("TySh"): kind_name "Type", its text in `text`."""
        return self.kind == _LAYER_TYPE

    @property
    def text(self):
        """Its Text (the string, fonts, runs, paragraphs), or None when it is no type layer."""
        return _layer_text_of(self) if self.kind == _LAYER_TYPE else None

    def pixels(self, format=RGBA8):
        h = self._document._handle
        return _picture(lambda buf, size, stride: _layer_pixels(h, self.index, format, buf, size, stride),
                        self.width, self.height, format)

    def mask(self):
        l, t, r, b = self.mask_bounds
        h = self._document._handle
        return _picture(lambda buf, size, stride: _mask_pixels(h, self.index, GRAY8, buf, size, stride),
                        r - l, b - t, GRAY8)

    def save_png(self, path):
        _check(_save_png(self._document._handle, self.index, os.fsencode(path)))

    @property
    def vector_mask(self):
        """Its vector mask (a VectorMask), or None."""
        raw = _sized(_VectorMask)
        status = _layer_vector_mask(self._document._handle, self.index, ctypes.byref(raw))
        if status == _NO_PICTURE:
            return None
        _check(status)
        return VectorMask(raw)

    @property
    def is_shape(self):
        """A layer with a vector mask and a fill (of a fill layer, or "vscg"): its kind stays as it was."""
        mask = self.vector_mask
        return mask is not None and mask.shape

    @property
    def vector_stroke(self):
        """Its stroke (a VectorStroke), or None."""
        raw = _sized(_VectorStroke)
        status = _layer_vector_stroke(self._document._handle, self.index, ctypes.byref(raw))
        if status == _NO_PICTURE:
            return None
        _check(status)
        return VectorStroke(raw)

    def __repr__(self):
        return "<tessarine.Layer %d %r %s>" % (self.index, self.name, self.kind_name)


class Pattern:
    def __init__(self, document, index):
        self._document = document
        self.index = index
        raw = _sized(_Pattern)
        _check(_get_pattern(document._handle, index, ctypes.byref(raw)))
        self.width, self.height = raw.width, raw.height
        self.color_mode = raw.color_mode
        self.has_picture = bool(raw.has_picture)
        self.name = _text(raw.name)
        self.id = _text(raw.id)

    def pixels(self, format=RGBA8):
        h = self._document._handle
        return _picture(lambda buf, size, stride: _pattern_pixels(h, self.index, format, buf, size, stride),
                        self.width, self.height, format)


class Document:
    """A loaded document. Use tessarine.open(); close() frees it (or a with block)."""

    def __init__(self, handle, report):
        self._handle = handle
        self.composite_only = bool(report.composite_only)
        self.without_pixels = bool(report.without_pixels)
        # Cut short: its parts declare declared_size bytes, it holds file_size.
        self.truncated = bool(report.truncated)
        self.declared_size, self.file_size = report.declared_size, report.file_size
        self.open_message = _text(report.message)
        info = _sized(_Info)
        _check(_get_info(handle, ctypes.byref(info)))
        self.width, self.height, self.depth = info.width, info.height, info.depth
        self.color_mode = info.color_mode
        self.channels = info.channels
        self.version = info.version
        # (declared, present) bytes when the file was cut, else None
        self.truncated = (info.declared_size, info.file_size) if info.declared_size > info.file_size else None
        self._layers = [Layer(self, i) for i in range(_layer_count(handle))]
        for layer in self._layers:
            if layer._parent_index >= 0:
                self._layers[layer._parent_index].children.append(layer)
        self.patterns = [Pattern(self, i) for i in range(info.pattern_count)]

    def close(self):
        if self._handle:
            _close(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    @property
    def layers(self):
        """Every layer, bottom-most first (groups included, their end markers not)."""
        return self._layers

    @property
    def top_level(self):
        """The layers no group holds; walk `children` for the tree."""
        return [l for l in self._layers if l._parent_index < 0]

    @property
    def resolution(self):
        r = _sized(_Resolution)
        if _get_resolution(self._handle, ctypes.byref(r)) != 0:
            return None
        return (r.horizontal, r.vertical)

    def resource(self, id):
        """The bytes of image resource `id` as stored, or None (1039: the ICC profile)."""
        data = ctypes.POINTER(ctypes.c_uint8)()
        size = ctypes.c_size_t()
        if _get_resource(self._handle, id, ctypes.byref(data), ctypes.byref(size)) != 0:
            return None
        return ctypes.string_at(data, size.value)

    @property
    def icc_profile(self):
        return self.resource(1039)

    def json(self):
        """The whole document as `tessarine info --json` prints it, parsed."""
        text = ctypes.c_char_p()
        _check(_document_json(self._handle, ctypes.byref(text)))
        return _loads(text.value.decode("utf-8"))

    def composite(self, format=RGBA8):
        h = self._handle
        return _picture(lambda buf, size, stride: _composite_pixels(h, format, buf, size, stride),
                        self.width, self.height, format)

    def band(self, first_row, row_count, layer=None, format=RGBA8):
        """Rows first_row .. first_row + row_count - 1 of the composite (or a
        layer), decoded again from the document's file: a picture larger
        than memory converts band by band."""
        return self._rows(_read_band, first_row, row_count, layer, format)

    def pixels_band(self, first_row, row_count, layer=None, format=RGBA8):
        """The same rows as band(), copied from the picture the document
        holds: nothing is decoded again."""
        return self._rows(_pixels_band, first_row, row_count, layer, format)

    def _rows(self, read, first_row, row_count, layer, format):
        h = self._handle
        # Checked before memory is had for the rows. A layer is an index of
        # the document's (not Python's -1 for the last one).
        index = -1 if layer is None else _integer("layer", getattr(layer, "index", layer), 0, len(self.layers) - 1)
        picture = self if layer is None else self.layers[index]
        width, height = picture.width, picture.height
        first_row = _integer("first_row", first_row, 0, max(height - 1, 0))
        row_count = _integer("row_count", row_count, 1, max(height - first_row, 1))
        return _picture(lambda buf, size, stride: read(h, index, first_row, row_count, format, buf, size, stride),
                        width, row_count, format)

    def render(self, format=RGBA8, layer=None, hide=(), show=(), threads=1, flatten=False):
        """Draws the document from its layers (or `layer` alone, a Layer or
        an index), with visibility overrides `hide` and `show` (layer indices
        or Layers). Returns the picture; `last_render_gaps` then holds what
        the render met and did not draw, {layer index: [features]} (-1: the
        document as a whole)."""
        options, keep = _render_options(layer, hide, show, threads, flatten)
        report = _sized(_RenderReport)
        h = self._handle
        picture = _picture(lambda buf, size, stride: _render(h, ctypes.byref(options), format, buf, size, stride,
                                                             ctypes.byref(report)),
                           self.width, self.height, format)
        self.last_render_gaps = _gaps(report)
        del keep
        return picture

    def save_render_png(self, path, layer=None, hide=(), show=(), threads=1, flatten=False):
        options, keep = _render_options(layer, hide, show, threads, flatten)
        report = _sized(_RenderReport)
        _check(_render_save_png(self._handle, ctypes.byref(options), os.fsencode(path), ctypes.byref(report)))
        self.last_render_gaps = _gaps(report)
        del keep

    @property
    def provenance(self):
        """(state, evidence, words) of the stored composite: state "usable",
        "placeholder" or "missing"; evidence "nothing against", "no layers",
        "no real merged data", "uniform", "not read" or "layers draw it"."""
        p = _sized(_Provenance)
        _check(_composite_provenance(self._handle, ctypes.byref(p)))
        evidence = ("nothing against", "no layers", "no real merged data", "uniform", "not read", "layers draw it")
        return (("usable", "placeholder", "missing")[p.state], evidence[p.evidence], _text(p.words))

    @property
    def color_management(self):
        """(srgb, intent, profile name, words): whether the pictures are sRGB
        through the document's profile (open(srgb=True)) or its stored
        values, the rendering intent asked for, the embedded profile's name
        ("" when none) and what was done in words."""
        c = _sized(_ColorInfo)
        _check(_color_management(self._handle, ctypes.byref(c)))
        return (bool(c.srgb), INTENTS[c.intent], _text(c.profile_name), _text(c.message))

    @property
    def composite_usable(self):
        return self.provenance[0] == "usable"

    def best_composite(self, format=RGBA8):
        """The stored composite when usable, else the render; `best_was_rendered` says which."""
        rendered = ctypes.c_int32()
        report = _sized(_RenderReport)
        h = self._handle
        picture = _picture(lambda buf, size, stride: _best_composite(h, format, buf, size, stride,
                                                                     ctypes.byref(rendered), ctypes.byref(report)),
                           self.width, self.height, format)
        self.best_was_rendered = bool(rendered.value)
        self.last_render_gaps = _gaps(report)
        return picture

    @property
    def matte(self):
        """What the stored composite's samples say of its matte: a dict with
        `matted` (stored matted on white; composite() and the other
        composite pictures give it straight), `evidence` ("white where
        clear", "fits a white blend", "not white where clear", "below a
        white blend", "opaque", "mode kept as stored", "not read"), `words`,
        and the counts `clear_pixels`, `clear_white`, `partial_pixels`,
        `below_blend`."""
        m = _sized(_Matte)
        _check(_composite_matte(self._handle, ctypes.byref(m)))
        return {"matted": bool(m.matted), "evidence": _MATTE_EVIDENCE[m.evidence], "words": _text(m.words),
                "clear_pixels": m.clear_pixels, "clear_white": m.clear_white,
                "partial_pixels": m.partial_pixels, "below_blend": m.below_blend}

    def stored_composite(self, format=RGBA8):
        """The composite as the file stores it, matted or not (what PSDFile hands out)."""
        h = self._handle
        return _picture(lambda buf, size, stride: _stored_composite_pixels(h, format, buf, size, stride),
                        self.width, self.height, format)

    def stored_band(self, first_row, row_count, format=RGBA8):
        """Rows of the stored composite: held ones copied, else decoded again from the file."""
        h = self._handle
        first_row = _integer("first_row", first_row, 0, max(self.height - 1, 0))
        row_count = _integer("row_count", row_count, 1, max(self.height - first_row, 1))
        return _picture(lambda buf, size, stride: _stored_composite_band(h, first_row, row_count, format, buf,
                                                                         size, stride),
                        self.width, row_count, format)

    def save_png(self, path, layer=None):
        _check(_save_png(self._handle, -1 if layer is None else layer, os.fsencode(path)))

    def png(self, layer=None):
        """The composite (or a layer) as PNG bytes."""
        data = ctypes.POINTER(ctypes.c_uint8)()
        size = ctypes.c_size_t()
        _check(_encode_png(self._handle, -1 if layer is None else layer, ctypes.byref(data), ctypes.byref(size)))
        try:
            return ctypes.string_at(data, size.value)
        finally:
            _free(data)

    # Image resources beyond their bytes (resource()): each as a plain value.

    def resource_ids(self):
        """Every resource id the load read, in file order."""
        ids = _P(ctypes.c_uint16)()
        count = ctypes.c_size_t()
        _check(_get_resource_ids(self._handle, ctypes.byref(ids), ctypes.byref(count)))
        return [ids[k] for k in range(count.value)]

    def resource_name(self, id):
        """The resource's own name, else the name its id goes by; None when absent."""
        name = ctypes.c_char_p()
        if _get_resource_name(self._handle, id, ctypes.byref(name)) != 0:
            return None
        return _text(name.value)

    def _resources(self):
        r = _sized(_DocumentResources)
        _check(_get_document_resources(self._handle, ctypes.byref(r)))
        return r

    @property
    def global_angle(self):
        return self._resources().global_angle

    @property
    def global_altitude(self):
        return self._resources().global_altitude

    @property
    def version_info(self):
        """{"version", "has_real_merged_data", "writer", "reader", "file_version"} (1057), or None."""
        r = self._resources()
        if not r.has_version_info:
            return None
        return {"version": r.version_info_version, "has_real_merged_data": bool(r.has_real_merged_data),
                "writer": _text(r.writer_name), "reader": _text(r.reader_name), "file_version": r.file_version}

    @property
    def xmp(self):
        """The XMP metadata (1060) as text, or None."""
        r = self._resources()
        return ctypes.string_at(r.xmp, r.xmp_size).decode("utf-8", "replace") if r.xmp else None

    @property
    def exif(self):
        """The EXIF data (1058, else 1059) as bytes, or None."""
        r = self._resources()
        return ctypes.string_at(r.exif, r.exif_size) if r.exif else None

    @property
    def print_flags(self):
        return self.resource(1011)

    @property
    def thumbnail(self):
        """{"width", "height", "jpeg" (bytes as stored), "bgr", "resource"}, or None. From resource
        1033 (bgr True) the JPEG decodes with red and blue swapped."""
        t = _sized(_Thumbnail)
        if _get_thumbnail(self._handle, ctypes.byref(t)) != 0:
            return None
        return {"width": t.width, "height": t.height, "bgr": bool(t.bgr), "resource": t.resource,
                "jpeg": ctypes.string_at(t.jpeg, t.jpeg_size) if t.jpeg else b""}

    @property
    def grid(self):
        """(horizontal, vertical) grid cycle in pixels, or None."""
        r = self._resources()
        return (r.grid_horizontal, r.grid_vertical) if r.has_grid else None

    @property
    def guides(self):
        """[(position in pixels, "horizontal" or "vertical")]"""
        out = []
        for k in range(self._resources().guide_count):
            g = _sized(_Guide)
            _check(_get_guide(self._handle, k, ctypes.byref(g)))
            out.append((g.position, "horizontal" if g.horizontal else "vertical"))
        return out

    @property
    def slices(self):
        out = []
        for k in range(self._resources().slice_count):
            v = _sized(_Slice)
            _check(_get_slice(self._handle, k, ctypes.byref(v)))
            out.append({"id": v.id, "group_id": v.group_id, "origin": v.origin, "name": _text(v.name),
                        "url": _text(v.url), "bounds": (v.bounds.left, v.bounds.top, v.bounds.right, v.bounds.bottom)})
        return out

    @property
    def urls(self):
        out = []
        for k in range(self._resources().url_count):
            u = _sized(_Url)
            _check(_get_url(self._handle, k, ctypes.byref(u)))
            out.append((u.id, _text(u.url)))
        return out

    @property
    def comps(self):
        """The layer comps: [{"name", "comment", "id", "visibility", "position", "appearance"}]."""
        out = []
        for k in range(self._resources().comp_count):
            c = _sized(_LayerComp)
            _check(_get_layer_comp(self._handle, k, ctypes.byref(c)))
            out.append({"name": _text(c.name), "comment": _text(c.comment), "id": c.id,
                        "visibility": bool(c.captures_visibility), "position": bool(c.captures_position),
                        "appearance": bool(c.captures_appearance)})
        return out

    def _comp_index(self, comp):
        if isinstance(comp, str):
            names = [c["name"] for c in self.comps]
            if comp not in names:
                raise KeyError(comp)
            return names.index(comp)
        return _integer("comp", comp, 0, _INT32_MAX)

    def comp_state(self, comp, layer):
        """Layer `layer`'s state in a comp (its index or name): {"recorded", "visible" (True,
        False or None), "offset" ((x, y) or None), "appearance"}."""
        s = _sized(_LayerCompState)
        _check(_get_layer_comp_state(self._handle, self._comp_index(comp), getattr(layer, "index", layer),
                                     ctypes.byref(s)))
        return {"recorded": bool(s.recorded), "visible": None if s.visible < 0 else bool(s.visible),
                "offset": (s.offset_x, s.offset_y) if s.has_offset else None, "appearance": bool(s.appearance)}

    def comp_visibility(self, comp):
        """(hide, show): the layer indices render(hide=, show=) takes to draw a comp."""
        n = max(len(self.layers), 1)
        hide, show = (ctypes.c_int32 * n)(), (ctypes.c_int32 * n)()
        hidden, shown = ctypes.c_size_t(), ctypes.c_size_t()
        _check(_layer_comp_visibility(self._handle, self._comp_index(comp), hide, ctypes.byref(hidden), show,
                                      ctypes.byref(shown), n))
        return list(hide[:hidden.value]), list(show[:shown.value])


def _render_options(layer, hide, show, threads, flatten):
    """The C options; the index arrays are kept alive with them."""
    o = _RenderOptions()
    _render_options_init(ctypes.byref(o), ctypes.sizeof(o))
    o.layer = -1 if layer is None else _integer("layer", getattr(layer, "index", layer), 0, _INT32_MAX)
    hide = [_integer("hide", getattr(i, "index", i), 0, _INT32_MAX) for i in (hide or ())]
    show = [_integer("show", getattr(i, "index", i), 0, _INT32_MAX) for i in (show or ())]
    keep = ((ctypes.c_int32 * max(len(hide), 1))(*hide), (ctypes.c_int32 * max(len(show), 1))(*show))
    o.hide, o.hide_count = ctypes.cast(keep[0], ctypes.POINTER(ctypes.c_int32)), len(hide)
    o.show, o.show_count = ctypes.cast(keep[1], ctypes.POINTER(ctypes.c_int32)), len(show)
    o.threads = _integer("threads", threads, 0, _INT32_MAX)
    o.flatten = 1 if flatten else 0
    return o, keep


def _gaps(report):
    """{layer index (-1: the document): [features not drawn]}"""
    return {report.gaps[k].layer: _text(report.gaps[k].features).split(", ") for k in range(report.gap_count)}


def open(source, load=LOAD_ALL, memory_budget=None, composite_fallback=True, threads=1,
         max_dimension=None, keep_16bit=True, max_descriptor_depth=None, srgb=False, intent="relative",
         keep_mode_samples=True):
    """Opens a document from a path (str or os.PathLike) or from its bytes.
    `threads`: how many the layers may be decoded on (0: one per processor);
    the pictures are the same with any number. `memory_budget` (bytes),
    `max_dimension` (pixels) and `max_descriptor_depth` (levels): the
    library's limits when None. `keep_16bit`: 16- and 32-bit documents keep
    their whole samples for RGBA16 and RGBA32F. `srgb`: every picture and
    render in sRGB through the document's embedded ICC profile ("auto":
    for CMYK and Lab documents only), with
    `intent` ("perceptual", "relative" (with black-point compensation, the
    default), "saturation" or "absolute"); `color_management` says what was
    done. `keep_mode_samples`: CMYK
    and Lab documents (and RGB and gray ones converted to sRGB) keep their
    layers' samples as stored, which render() blends in the document's own
    space.

    Raises tessarine.Error with the reason in words when it does not open.
    """
    options = _Options()
    _options_init(ctypes.byref(options), ctypes.sizeof(options))
    options.load = load
    if memory_budget is not None:
        options.memory_budget = _integer("memory_budget", memory_budget, 1, 2**64 - 1)
    if max_dimension is not None:
        options.max_dimension = _integer("max_dimension", max_dimension, 1, 2**63 - 1)
    if max_descriptor_depth is not None:
        options.max_descriptor_depth = _integer("max_descriptor_depth", max_descriptor_depth, 1, _INT32_MAX)
    options.composite_fallback = 1 if composite_fallback else 0
    options.keep_16bit = 1 if keep_16bit else 0
    options.keep_mode_samples = 1 if keep_mode_samples else 0
    options.threads = _integer("threads", threads, 0, _INT32_MAX)
    options.color = 2 if srgb == "auto" else (1 if srgb else 0)
    if intent not in INTENTS:
        raise ValueError("intent must be one of %s" % ", ".join(INTENTS))
    options.intent = INTENTS.index(intent)
    handle = _doc_p()
    report = _sized(_Report)
    if isinstance(source, (bytes, bytearray, memoryview)):
        data = bytes(source)
        status = _open_memory(data, len(data), ctypes.byref(options), ctypes.byref(handle), ctypes.byref(report))
    else:
        status = _open_file(os.fsencode(source), ctypes.byref(options), ctypes.byref(handle), ctypes.byref(report))
    if status != 0:
        raise Error(status, _text(report.message))
    return Document(handle.value, report)


# ------------------------------------------------------------- smart objects

LAYER_SMART_OBJECT = 40
LINKED_UNRESOLVED, LINKED_EMBEDDED, LINKED_ALIAS, LINKED_EXTERNAL = 0, 1, 2, 3
_LINKED_KIND_NAMES = {0: "unresolved", 1: "embedded", 2: "linked", 3: "external"}


class _LinkedFile(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32),
                ("index", ctypes.c_int32),
                ("kind", ctypes.c_int32),
                ("version", ctypes.c_int32),
                ("block", ctypes.c_char * 5),
                ("file_type", ctypes.c_char * 5),
                ("file_creator", ctypes.c_char * 5),
                ("sha256", ctypes.c_char * 65),
                ("unique_id", ctypes.c_char_p),
                ("file_name", ctypes.c_char_p),
                ("data", ctypes.c_void_p),
                ("data_size", ctypes.c_uint64),
                ("declared_size", ctypes.c_uint64),
                ("data_cut", ctypes.c_int32),
                ("comp_id", ctypes.c_int32),
                ("original_comp_id", ctypes.c_int32),
                ("full_path", ctypes.c_char_p),
                ("original_path", ctypes.c_char_p),
                ("relative_path", ctypes.c_char_p),
                ("file_size", ctypes.c_uint64),
                ("child_document_id", ctypes.c_char_p)]


class _SmartObject(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32),
                ("block", ctypes.c_char * 5),
                ("kind", ctypes.c_int32),
                ("linked_file", ctypes.c_int32),
                ("unique_id", ctypes.c_char_p),
                ("placed_id", ctypes.c_char_p),
                ("file_name", ctypes.c_char_p),
                ("file_type", ctypes.c_char * 5),
                ("sha256", ctypes.c_char * 65),
                ("data", ctypes.c_void_p),
                ("data_size", ctypes.c_uint64),
                ("transform", ctypes.c_double * 8),
                ("affine_transform", ctypes.c_double * 8),
                ("width", ctypes.c_double),
                ("height", ctypes.c_double),
                ("resolution", ctypes.c_double),
                ("page", ctypes.c_int32),
                ("total_pages", ctypes.c_int32),
                ("placed_type", ctypes.c_int32),
                ("anti_alias", ctypes.c_int32),
                ("comp", ctypes.c_int32),
                ("warp_style", ctypes.c_char_p),
                ("warp_value", ctypes.c_double),
                ("warp_perspective", ctypes.c_double),
                ("warp_perspective_other", ctypes.c_double),
                ("warp_rotate", ctypes.c_char * 5),
                ("warp_bounds", ctypes.c_double * 4),
                ("warp_mesh_count", ctypes.c_int32),
                ("warp_mesh", _P(ctypes.c_double))]



_STRUCTS["tessarine_linked_file"] = _LinkedFile
_STRUCTS["tessarine_smart_object"] = _SmartObject
_linked_file_count = _sig("tessarine_linked_file_count", ctypes.c_int, _doc_p)
_get_linked_file = _sig("tessarine_get_linked_file", ctypes.c_int, _doc_p, ctypes.c_int, _P(_LinkedFile))
_layer_smart_object = _sig("tessarine_layer_smart_object", ctypes.c_int, _doc_p, ctypes.c_int, _P(_SmartObject))


def _bytes_at(address, size):
    return ctypes.string_at(address, size) if address and size else b""


class LinkedFile:
    """One of the document's linked files: an embedded file's `data` as bytes,
    or where an external one was (`full_path`, `relative_path`)."""

    def __init__(self, raw):
        self.index = raw.index
        self.kind = _LINKED_KIND_NAMES.get(raw.kind, "unresolved")
        self.version = raw.version
        self.block = raw.block.decode("latin-1")
        self.file_type = raw.file_type.decode("latin-1")
        self.file_creator = raw.file_creator.decode("latin-1")
        self.sha256 = raw.sha256.decode("ascii") or None
        self.unique_id = _text(raw.unique_id)
        self.file_name = _text(raw.file_name)
        self.data = _bytes_at(raw.data, raw.data_size)
        self.declared_size = raw.declared_size
        self.data_cut = bool(raw.data_cut)
        self.full_path = _text(raw.full_path)
        self.original_path = _text(raw.original_path)
        self.relative_path = _text(raw.relative_path)
        self.file_size = raw.file_size
        self.child_document_id = _text(raw.child_document_id)

    def __repr__(self):
        return "<LinkedFile %d %s %r, %d bytes>" % (self.index, self.kind, self.file_name, len(self.data))


class SmartObject:
    """A smart object layer's placement and its file: `transform` (the eight
    corner values as shown), `data` (the embedded file's bytes)."""

    def __init__(self, raw):
        self.block = raw.block.decode("latin-1")
        self.kind = _LINKED_KIND_NAMES.get(raw.kind, "unresolved")
        self.linked_file = raw.linked_file
        self.unique_id = _text(raw.unique_id)
        self.placed_id = _text(raw.placed_id)
        self.file_name = _text(raw.file_name)
        self.file_type = raw.file_type.decode("latin-1")
        self.sha256 = raw.sha256.decode("ascii") or None
        self.data = _bytes_at(raw.data, raw.data_size)
        self.transform = tuple(raw.transform)
        self.affine_transform = tuple(raw.affine_transform)
        self.width, self.height, self.resolution = raw.width, raw.height, raw.resolution
        self.page, self.total_pages = raw.page, raw.total_pages
        self.placed_type = raw.placed_type
        self.comp = raw.comp
        self.warp_style = _text(raw.warp_style)
        self.warp_value = raw.warp_value
        self.warp_mesh = [(raw.warp_mesh[2 * i], raw.warp_mesh[2 * i + 1]) for i in range(raw.warp_mesh_count)]

    def __repr__(self):
        return "<SmartObject %s %r, %d bytes>" % (self.kind, self.file_name, len(self.data))


def _layer_smart_object_of(self):
    """The layer's SmartObject, or None when it is no smart object layer."""
    if self.kind != LAYER_SMART_OBJECT:
        return None
    raw = _sized(_SmartObject)
    _check(_layer_smart_object(self._document._handle, self.index, ctypes.byref(raw)))
    return SmartObject(raw)


def _document_linked_files(self):
    """The document's linked files, in file order."""
    files = []
    for i in range(_linked_file_count(self._handle)):
        raw = _sized(_LinkedFile)
        _check(_get_linked_file(self._handle, i, ctypes.byref(raw)))
        files.append(LinkedFile(raw))
    return files


Layer.smart_object = property(_layer_smart_object_of)
Document.linked_files = property(_document_linked_files)
# ------------------------------------------------------------ colour lookups

class _ColorLookup(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("present", ctypes.c_int32),
                ("lookup_type", ctypes.c_char_p), ("name", ctypes.c_char_p),
                ("format", ctypes.c_char_p), ("file_name", ctypes.c_char_p),
                ("dither", ctypes.c_int32),
                ("profile", ctypes.POINTER(ctypes.c_uint8)), ("profile_size", ctypes.c_size_t),
                ("table", ctypes.POINTER(ctypes.c_uint8)), ("table_size", ctypes.c_size_t)]


_STRUCTS["tessarine_color_lookup"] = _ColorLookup
_color_lookup = _sig("tessarine_layer_color_lookup", ctypes.c_int, _doc_p,
                     ctypes.c_int, _P(_ColorLookup))


def _bytes_at(pointer, size):
    return ctypes.string_at(pointer, size) if pointer and size else None


def _layer_color_lookup(self):
    """The layer's colour lookup ("clrL") as the file holds it, or None:
    {"lookup_type", "name", "format", "file_name", "dither", "profile"
    (the ICC profile's bytes, or None), "table" (the table file's bytes,
    or None)}."""
    raw = _sized(_ColorLookup)
    _check(_color_lookup(self._document._handle, self.index, ctypes.byref(raw)))
    if not raw.present:
        return None
    return {"lookup_type": _text(raw.lookup_type), "name": _text(raw.name), "format": _text(raw.format),
            "file_name": _text(raw.file_name), "dither": bool(raw.dither),
            "profile": _bytes_at(raw.profile, raw.profile_size), "table": _bytes_at(raw.table, raw.table_size)}


Layer.color_lookup = _layer_color_lookup


# ------------------------------------------------- vector mask renderings

_vector_raster_pixels = _sig("tessarine_layer_vector_raster_pixels", ctypes.c_int, _doc_p, ctypes.c_int,
                             ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t)


def _layer_vector_raster(self):
    """Beside a pixel mask in channel -3, the vector mask's rendering
    (channel -2) as gray, vector_raster_bounds-sized."""
    l, t, r, b = self.vector_raster_bounds
    h = self._document._handle
    return _picture(lambda buf, size, stride: _vector_raster_pixels(h, self.index, GRAY8, buf, size, stride),
                    r - l, b - t, GRAY8)


Layer.vector_raster = _layer_vector_raster
