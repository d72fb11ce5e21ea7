/* Prints the layout of every public struct as this compiler lays it out:
 * "name size" for a struct, "name.field offset size" for each field. The
 * Python binding's test compares its ctypes structures with it, and the
 * header's fields with the ones listed here. Built as C99 with warnings, it
 * also shows that the header is plain C. */
#include <stddef.h>
#include <stdio.h>

#include "tessarine/tessarine.h"

/* Prints the type's name and its total size, tail padding included. The # operator turns the
   argument into text as written, so the name in the output is the one used in the source. The
   argument is a bare name without the struct keyword, which plain C accepts only because the
   header supplies a typedef. The caller adds the semicolon. %zu is the C99 conversion for the
   size_t that sizeof yields. */
#define STRUCT(type) printf("%s %zu\n", #type, sizeof(type))
/* The null pointer here is never followed: sizeof does not evaluate its operand and only takes the
   member's type from the expression. C has no direct way to ask for the size of a member without
   an object, hence the cast. offsetof cannot be applied to a bit-field, so a public member listed
   here has to be an ordinary one. For example, the 4-byte size that opens tessarine_info prints as
   "tessarine_info.size 0 4". */
#define FIELD(type, field) \
  printf("%s.%s %zu %zu\n", #type, #field, offsetof(type, field), sizeof(((type*)0)->field))

/* Straight-line printing with no arguments read and no state kept: a STRUCT line, then the FIELD
   lines of that same type. The numbers are fixed at compile time, so they describe only the
   compiler, target and packing this program was built with, and a comparison is meaningful only
   against a library built the same way. Removing or renaming a member in the header stops this
   from compiling, but a newly added member compiles silently and has to be given its own FIELD
   line here. */
int main(void) {
  STRUCT(tessarine_options);
  /* The size member is a 4-byte unsigned number at offset 0. The library reads it before anything
     else to learn how much of the struct the caller owns, so it must stay first. This is also why
     sizes 0 and 3 are refused with TESSARINE_ERROR_ARGUMENT: neither covers the four bytes of the
     member itself. */
  FIELD(tessarine_options, size);
  FIELD(tessarine_options, load);
  FIELD(tessarine_options, memory_budget);
  FIELD(tessarine_options, max_dimension);
  FIELD(tessarine_options, max_descriptor_depth);
  /* StructSizeTest cuts an older options struct off at this member's offset and expects the open
     to fall back to the composite all the same. Members before this one belong to that shorter
     layout, so inserting a new one ahead of it would change what an already built host is taken to
     have set. */
  FIELD(tessarine_options, composite_fallback);
  /* Another cut used by StructSizeTest: the init function is given this offset as the size and
     must fill the bytes below it exactly as it fills a whole struct. If the offset were 24, bytes
     4 to 23 would be compared and nothing from 24 on could be written. */
  FIELD(tessarine_options, keep_16bit);
  FIELD(tessarine_options, threads);
  FIELD(tessarine_options, color);
  FIELD(tessarine_options, intent);
  FIELD(tessarine_options, keep_mode_samples);

  STRUCT(tessarine_color_info);
  FIELD(tessarine_color_info, size);
  FIELD(tessarine_color_info, srgb);
  FIELD(tessarine_color_info, intent);
  /* For a text member the printed size tells two declarations apart: an array gives its full
     length in bytes, a pointer only the width of a pointer. A binding that picks the wrong one
     shifts the members that follow, and the mismatch shows in their offsets too. */
  FIELD(tessarine_color_info, profile_name);
  FIELD(tessarine_color_info, message);

  STRUCT(tessarine_open_report);
  FIELD(tessarine_open_report, size);
  FIELD(tessarine_open_report, status);
  FIELD(tessarine_open_report, composite_only);
  FIELD(tessarine_open_report, layers_status);
  FIELD(tessarine_open_report, message);
  /* The older report in StructSizeTest ends just before this member, yet its composite_only and
     message are still read. Both therefore have to lie at lower offsets than this one. */
  FIELD(tessarine_open_report, without_pixels);
  FIELD(tessarine_open_report, truncated);
  FIELD(tessarine_open_report, declared_size);
  FIELD(tessarine_open_report, file_size);

  /* This total is also a value callers see at run time: when a host passes a longer struct,
     tessarine_get_info sets its size member to sizeof(tessarine_info) and leaves the bytes beyond
     untouched. With a host struct 32 bytes longer, those 32 bytes keep their old contents. */
  STRUCT(tessarine_info);
  FIELD(tessarine_info, size);
  FIELD(tessarine_info, width);
  FIELD(tessarine_info, height);
  FIELD(tessarine_info, depth);
  FIELD(tessarine_info, color_mode);
  FIELD(tessarine_info, channels);
  FIELD(tessarine_info, base_channels);
  FIELD(tessarine_info, extra_channels);
  FIELD(tessarine_info, layer_count);
  FIELD(tessarine_info, pattern_count);
  FIELD(tessarine_info, load);
  FIELD(tessarine_info, version);
  /* Marks the end of the older info struct in StructSizeTest, so width and the other members below
     this offset must keep their places. */
  FIELD(tessarine_info, file_size);
  FIELD(tessarine_info, declared_size);
  FIELD(tessarine_info, converts);

  STRUCT(tessarine_resolution);
  FIELD(tessarine_resolution, size);
  FIELD(tessarine_resolution, horizontal);
  FIELD(tessarine_resolution, vertical);
  FIELD(tessarine_resolution, horizontal_unit);
  FIELD(tessarine_resolution, vertical_unit);

  /* There is no size member in this struct, so a callee has no way to learn how long the caller's
     copy is. It cannot grow at its end as the sized structs do: where it is embedded by value, a
     larger rectangle would move the members behind it. */
  STRUCT(tessarine_rect);
  FIELD(tessarine_rect, left);
  FIELD(tessarine_rect, top);
  FIELD(tessarine_rect, right);
  FIELD(tessarine_rect, bottom);

  STRUCT(tessarine_layer);
  FIELD(tessarine_layer, size);
  FIELD(tessarine_layer, index);
  FIELD(tessarine_layer, record);
  FIELD(tessarine_layer, parent);
  FIELD(tessarine_layer, kind);
  FIELD(tessarine_layer, kind_key);
  FIELD(tessarine_layer, kind_name);
  FIELD(tessarine_layer, blend_mode);
  FIELD(tessarine_layer, name);
  FIELD(tessarine_layer, legacy_name);
  FIELD(tessarine_layer, bounds);
  FIELD(tessarine_layer, width);
  FIELD(tessarine_layer, height);
  FIELD(tessarine_layer, opacity);
  FIELD(tessarine_layer, fill_opacity);
  FIELD(tessarine_layer, visible);
  FIELD(tessarine_layer, clipping);
  FIELD(tessarine_layer, pass_through);
  FIELD(tessarine_layer, is_type);
  FIELD(tessarine_layer, attachment_count);
  FIELD(tessarine_layer, effects);
  FIELD(tessarine_layer, channel_count);
  /* StructSizeTest uses this offset as the length of an older layer struct and still reads name
     from it. A new layer member goes after the last one declared, since one placed earlier would
     move this boundary and the members behind it. */
  FIELD(tessarine_layer, mask_present);
  FIELD(tessarine_layer, mask_bounds);
  FIELD(tessarine_layer, mask_default_color);
  FIELD(tessarine_layer, mask_disabled);
  FIELD(tessarine_layer, mask_relative);
  FIELD(tessarine_layer, mask_inverted);
  FIELD(tessarine_layer, blend_key);
  FIELD(tessarine_layer, layer_id);
  FIELD(tessarine_layer, color_tag);
  FIELD(tessarine_layer, locks);
  FIELD(tessarine_layer, knockout);
  FIELD(tessarine_layer, blend_clipped);
  FIELD(tessarine_layer, vector_raster_present);
  FIELD(tessarine_layer, vector_raster_bounds);
  FIELD(tessarine_layer, vector_raster_default_color);
  FIELD(tessarine_layer, vector_raster_disabled);
  FIELD(tessarine_layer, vector_raster_relative);
  FIELD(tessarine_layer, vector_raster_inverted);

  STRUCT(tessarine_pattern);
  FIELD(tessarine_pattern, size);
  FIELD(tessarine_pattern, width);
  FIELD(tessarine_pattern, height);
  FIELD(tessarine_pattern, color_mode);
  FIELD(tessarine_pattern, has_picture);
  FIELD(tessarine_pattern, name);
  FIELD(tessarine_pattern, id);

  STRUCT(tessarine_render_options);
  FIELD(tessarine_render_options, size);
  FIELD(tessarine_render_options, layer);
  FIELD(tessarine_render_options, hide);
  FIELD(tessarine_render_options, hide_count);
  FIELD(tessarine_render_options, show);
  FIELD(tessarine_render_options, show_count);
  /* The init function for render options is tested with a struct that stops here. The layer member
     lies below this offset, and its default is -1 rather than zero, so clearing the struct with
     zeros is not the same as initialising it. */
  FIELD(tessarine_render_options, threads);
  FIELD(tessarine_render_options, flatten);

  /* Another struct without a size member. Its total includes tail padding and so equals the
     distance between neighbours in an array of gaps, which makes a wrong total harmful from the
     second element on. */
  STRUCT(tessarine_render_gap);
  FIELD(tessarine_render_gap, layer);
  FIELD(tessarine_render_gap, features);

  STRUCT(tessarine_render_report);
  FIELD(tessarine_render_report, size);
  FIELD(tessarine_render_report, approximate);
  FIELD(tessarine_render_report, gap_count);
  /* A host whose report ends before this member must still be able to render: the library may not
     store anything at this offset or beyond when size stops here. */
  FIELD(tessarine_render_report, gaps);

  STRUCT(tessarine_provenance);
  FIELD(tessarine_provenance, size);
  FIELD(tessarine_provenance, state);
  FIELD(tessarine_provenance, evidence);
  FIELD(tessarine_provenance, words);

  STRUCT(tessarine_png_options);
  FIELD(tessarine_png_options, size);
  FIELD(tessarine_png_options, level);
  FIELD(tessarine_png_options, strategy);
  /* The older PNG options in StructSizeTest end here. Level lies below this offset and is set to
     -1 by the init function, even for the shorter struct. */
  FIELD(tessarine_png_options, filters);
  FIELD(tessarine_png_options, icc_profile);
  FIELD(tessarine_png_options, icc_profile_size);
  FIELD(tessarine_png_options, pixels_per_meter_x);
  FIELD(tessarine_png_options, pixels_per_meter_y);
  FIELD(tessarine_png_options, srgb);
  FIELD(tessarine_png_options, threads);

  /* Like the rectangle and the render gap, this struct carries no size member, so changing its
     length would break hosts that are already built. */
  STRUCT(tessarine_text_color);
  FIELD(tessarine_text_color, type);
  FIELD(tessarine_text_color, value_count);
  FIELD(tessarine_text_color, values);

  STRUCT(tessarine_text_run);
  FIELD(tessarine_text_run, size);
  FIELD(tessarine_text_run, start);
  FIELD(tessarine_text_run, length);
  FIELD(tessarine_text_run, font);
  FIELD(tessarine_text_run, font_size);
  FIELD(tessarine_text_run, tracking);
  FIELD(tessarine_text_run, kerning);
  FIELD(tessarine_text_run, leading);
  FIELD(tessarine_text_run, baseline_shift);
  FIELD(tessarine_text_run, horizontal_scale);
  FIELD(tessarine_text_run, vertical_scale);
  FIELD(tessarine_text_run, auto_kerning);
  FIELD(tessarine_text_run, auto_leading);
  FIELD(tessarine_text_run, faux_bold);
  FIELD(tessarine_text_run, faux_italic);
  FIELD(tessarine_text_run, underline);
  FIELD(tessarine_text_run, strikethrough);
  FIELD(tessarine_text_run, caps);
  FIELD(tessarine_text_run, baseline);
  FIELD(tessarine_text_run, fill);
  FIELD(tessarine_text_run, stroke);
  FIELD(tessarine_text_run, fill_color);
  FIELD(tessarine_text_run, stroke_color);

  STRUCT(tessarine_text_paragraph);
  FIELD(tessarine_text_paragraph, size);
  FIELD(tessarine_text_paragraph, start);
  FIELD(tessarine_text_paragraph, length);
  FIELD(tessarine_text_paragraph, justification);
  FIELD(tessarine_text_paragraph, first_line_indent);
  FIELD(tessarine_text_paragraph, start_indent);
  FIELD(tessarine_text_paragraph, end_indent);
  FIELD(tessarine_text_paragraph, space_before);
  FIELD(tessarine_text_paragraph, space_after);
  FIELD(tessarine_text_paragraph, auto_leading);
  FIELD(tessarine_text_paragraph, leading_type);

  STRUCT(tessarine_text_font);
  FIELD(tessarine_text_font, size);
  FIELD(tessarine_text_font, name);
  FIELD(tessarine_text_font, font_type);
  FIELD(tessarine_text_font, script);
  FIELD(tessarine_text_font, synthetic);

  /* Members that are pointers print only the pointer's own width, so this block says nothing about
     what they point to. The element types are checked through their own STRUCT blocks. */
  STRUCT(tessarine_text);
  FIELD(tessarine_text, size);
  FIELD(tessarine_text, text);
  FIELD(tessarine_text, text_length);
  FIELD(tessarine_text, transform);
  FIELD(tessarine_text, orientation);
  FIELD(tessarine_text, anti_alias);
  FIELD(tessarine_text, writing_direction);
  FIELD(tessarine_text, bounds);
  FIELD(tessarine_text, text_bounds);
  FIELD(tessarine_text, bounding_box);
  FIELD(tessarine_text, warp_style);
  FIELD(tessarine_text, warp_value);
  FIELD(tessarine_text, warp_perspective);
  FIELD(tessarine_text, warp_perspective_other);
  FIELD(tessarine_text, warp_rotate);
  FIELD(tessarine_text, engine_data);
  FIELD(tessarine_text, engine_cut);
  FIELD(tessarine_text, versions_known);
  FIELD(tessarine_text, run_count);
  FIELD(tessarine_text, runs);
  FIELD(tessarine_text, paragraph_count);
  FIELD(tessarine_text, paragraphs);
  FIELD(tessarine_text, font_count);
  FIELD(tessarine_text, fonts);

  STRUCT(tessarine_matte);
  FIELD(tessarine_matte, size);
  FIELD(tessarine_matte, matted);
  FIELD(tessarine_matte, evidence);
  FIELD(tessarine_matte, words);
  FIELD(tessarine_matte, clear_pixels);
  FIELD(tessarine_matte, clear_white);
  FIELD(tessarine_matte, partial_pixels);
  FIELD(tessarine_matte, below_blend);

  STRUCT(tessarine_vector_knot);
  FIELD(tessarine_vector_knot, size);
  FIELD(tessarine_vector_knot, linked);
  FIELD(tessarine_vector_knot, x);
  FIELD(tessarine_vector_knot, y);
  FIELD(tessarine_vector_knot, in_x);
  FIELD(tessarine_vector_knot, in_y);
  FIELD(tessarine_vector_knot, out_x);
  FIELD(tessarine_vector_knot, out_y);
  FIELD(tessarine_vector_knot, stored);

  STRUCT(tessarine_vector_subpath);
  FIELD(tessarine_vector_subpath, size);
  FIELD(tessarine_vector_subpath, closed);
  FIELD(tessarine_vector_subpath, operation);
  FIELD(tessarine_vector_subpath, shape_operation);
  FIELD(tessarine_vector_subpath, fill_rule);
  FIELD(tessarine_vector_subpath, origin_index);
  FIELD(tessarine_vector_subpath, declared_knots);
  FIELD(tessarine_vector_subpath, first_knot);
  /* The same member name occurs again in tessarine_vector_mask. The type name in front of the dot
     keeps the two output lines distinct, so a reader of the output has to key on the whole
     "name.field" text. */
  FIELD(tessarine_vector_subpath, knot_count);

  STRUCT(tessarine_vector_mask);
  FIELD(tessarine_vector_mask, size);
  FIELD(tessarine_vector_mask, block);
  FIELD(tessarine_vector_mask, version);
  FIELD(tessarine_vector_mask, flags);
  FIELD(tessarine_vector_mask, inverted);
  FIELD(tessarine_vector_mask, not_linked);
  FIELD(tessarine_vector_mask, disabled);
  FIELD(tessarine_vector_mask, shape);
  FIELD(tessarine_vector_mask, initial_fill_rule);
  FIELD(tessarine_vector_mask, path_fill_rule);
  FIELD(tessarine_vector_mask, has_clipboard);
  FIELD(tessarine_vector_mask, clipboard);
  FIELD(tessarine_vector_mask, canvas_width);
  FIELD(tessarine_vector_mask, canvas_height);
  FIELD(tessarine_vector_mask, cut);
  FIELD(tessarine_vector_mask, subpath_count);
  FIELD(tessarine_vector_mask, subpaths);
  FIELD(tessarine_vector_mask, knot_count);
  FIELD(tessarine_vector_mask, knots);

  STRUCT(tessarine_vector_stroke);
  FIELD(tessarine_vector_stroke, size);
  FIELD(tessarine_vector_stroke, enabled);
  FIELD(tessarine_vector_stroke, fill_enabled);
  FIELD(tessarine_vector_stroke, width);
  FIELD(tessarine_vector_stroke, width_unit);
  FIELD(tessarine_vector_stroke, dash_offset);
  FIELD(tessarine_vector_stroke, miter_limit);
  FIELD(tessarine_vector_stroke, line_cap);
  FIELD(tessarine_vector_stroke, line_join);
  FIELD(tessarine_vector_stroke, alignment);
  FIELD(tessarine_vector_stroke, scale_lock);
  FIELD(tessarine_vector_stroke, stroke_adjust);
  FIELD(tessarine_vector_stroke, blend_mode);
  FIELD(tessarine_vector_stroke, opacity);
  FIELD(tessarine_vector_stroke, resolution);
  FIELD(tessarine_vector_stroke, content_kind);
  FIELD(tessarine_vector_stroke, color);
  FIELD(tessarine_vector_stroke, dash_count);
  FIELD(tessarine_vector_stroke, dashes);

  /* Padding is not printed but can be worked out: it is the difference between one member's offset
     plus size and the next member's offset. For example, if a 4-byte member ends at 12 and the
     next needs 8-byte alignment, that next one prints offset 16 and 4 bytes are padding. */
  STRUCT(tessarine_linked_file);
  FIELD(tessarine_linked_file, size);
  FIELD(tessarine_linked_file, index);
  FIELD(tessarine_linked_file, kind);
  FIELD(tessarine_linked_file, version);
  FIELD(tessarine_linked_file, block);
  FIELD(tessarine_linked_file, file_type);
  FIELD(tessarine_linked_file, file_creator);
  FIELD(tessarine_linked_file, sha256);
  FIELD(tessarine_linked_file, unique_id);
  FIELD(tessarine_linked_file, file_name);
  FIELD(tessarine_linked_file, data);
  FIELD(tessarine_linked_file, data_size);
  FIELD(tessarine_linked_file, declared_size);
  FIELD(tessarine_linked_file, data_cut);
  FIELD(tessarine_linked_file, comp_id);
  FIELD(tessarine_linked_file, original_comp_id);
  FIELD(tessarine_linked_file, full_path);
  FIELD(tessarine_linked_file, original_path);
  FIELD(tessarine_linked_file, relative_path);
  FIELD(tessarine_linked_file, file_size);
  FIELD(tessarine_linked_file, child_document_id);

  STRUCT(tessarine_smart_object);
  FIELD(tessarine_smart_object, size);
  FIELD(tessarine_smart_object, block);
  FIELD(tessarine_smart_object, kind);
  FIELD(tessarine_smart_object, linked_file);
  FIELD(tessarine_smart_object, unique_id);
  FIELD(tessarine_smart_object, placed_id);
  FIELD(tessarine_smart_object, file_name);
  FIELD(tessarine_smart_object, file_type);
  FIELD(tessarine_smart_object, sha256);
  FIELD(tessarine_smart_object, data);
  FIELD(tessarine_smart_object, data_size);
  FIELD(tessarine_smart_object, transform);
  FIELD(tessarine_smart_object, affine_transform);
  FIELD(tessarine_smart_object, width);
  FIELD(tessarine_smart_object, height);
  FIELD(tessarine_smart_object, resolution);
  FIELD(tessarine_smart_object, page);
  FIELD(tessarine_smart_object, total_pages);
  FIELD(tessarine_smart_object, placed_type);
  FIELD(tessarine_smart_object, anti_alias);
  FIELD(tessarine_smart_object, comp);
  FIELD(tessarine_smart_object, warp_style);
  FIELD(tessarine_smart_object, warp_value);
  FIELD(tessarine_smart_object, warp_perspective);
  FIELD(tessarine_smart_object, warp_perspective_other);
  FIELD(tessarine_smart_object, warp_rotate);
  FIELD(tessarine_smart_object, warp_bounds);
  FIELD(tessarine_smart_object, warp_mesh_count);
  FIELD(tessarine_smart_object, warp_mesh);
  /* A STRUCT line has no dot and one number, a FIELD line has a dot and two. That difference alone
     marks where a new struct begins in the output, since no blank line is printed between blocks. */
  STRUCT(tessarine_document_resources);
  FIELD(tessarine_document_resources, size);
  FIELD(tessarine_document_resources, global_angle);
  FIELD(tessarine_document_resources, global_altitude);
  FIELD(tessarine_document_resources, has_version_info);
  FIELD(tessarine_document_resources, version_info_version);
  FIELD(tessarine_document_resources, has_real_merged_data);
  FIELD(tessarine_document_resources, writer_name);
  FIELD(tessarine_document_resources, reader_name);
  FIELD(tessarine_document_resources, file_version);
  FIELD(tessarine_document_resources, has_grid);
  FIELD(tessarine_document_resources, grid_horizontal);
  FIELD(tessarine_document_resources, grid_vertical);
  FIELD(tessarine_document_resources, guide_count);
  FIELD(tessarine_document_resources, slice_count);
  FIELD(tessarine_document_resources, comp_count);
  FIELD(tessarine_document_resources, last_applied_comp);
  FIELD(tessarine_document_resources, url_count);
  FIELD(tessarine_document_resources, xmp);
  FIELD(tessarine_document_resources, xmp_size);
  FIELD(tessarine_document_resources, exif);
  FIELD(tessarine_document_resources, exif_size);
  FIELD(tessarine_document_resources, print_flags);
  FIELD(tessarine_document_resources, print_flags_size);

  STRUCT(tessarine_thumbnail);
  FIELD(tessarine_thumbnail, size);
  FIELD(tessarine_thumbnail, resource);
  FIELD(tessarine_thumbnail, format);
  FIELD(tessarine_thumbnail, width);
  FIELD(tessarine_thumbnail, height);
  FIELD(tessarine_thumbnail, bgr);
  FIELD(tessarine_thumbnail, jpeg);
  FIELD(tessarine_thumbnail, jpeg_size);

  STRUCT(tessarine_guide);
  FIELD(tessarine_guide, size);
  FIELD(tessarine_guide, position);
  FIELD(tessarine_guide, horizontal);

  STRUCT(tessarine_slice);
  FIELD(tessarine_slice, size);
  FIELD(tessarine_slice, id);
  FIELD(tessarine_slice, group_id);
  FIELD(tessarine_slice, origin);
  FIELD(tessarine_slice, bounds);
  FIELD(tessarine_slice, name);
  FIELD(tessarine_slice, url);

  STRUCT(tessarine_url);
  FIELD(tessarine_url, size);
  FIELD(tessarine_url, id);
  FIELD(tessarine_url, url);

  STRUCT(tessarine_layer_comp);
  FIELD(tessarine_layer_comp, size);
  FIELD(tessarine_layer_comp, id);
  FIELD(tessarine_layer_comp, name);
  FIELD(tessarine_layer_comp, comment);
  FIELD(tessarine_layer_comp, captures_visibility);
  FIELD(tessarine_layer_comp, captures_position);
  FIELD(tessarine_layer_comp, captures_appearance);

  STRUCT(tessarine_layer_comp_state);
  FIELD(tessarine_layer_comp_state, size);
  FIELD(tessarine_layer_comp_state, recorded);
  FIELD(tessarine_layer_comp_state, visible);
  FIELD(tessarine_layer_comp_state, has_offset);
  FIELD(tessarine_layer_comp_state, offset_x);
  FIELD(tessarine_layer_comp_state, offset_y);
  FIELD(tessarine_layer_comp_state, has_reference_point);
  FIELD(tessarine_layer_comp_state, reference_x);
  FIELD(tessarine_layer_comp_state, reference_y);
  FIELD(tessarine_layer_comp_state, appearance);
  /* A struct added to the header needs a block of its own in this function. The order of the
     blocks affects only the order of the output, because the lines do not depend on one another. */
  STRUCT(tessarine_color_lookup);
  FIELD(tessarine_color_lookup, size);
  FIELD(tessarine_color_lookup, present);
  FIELD(tessarine_color_lookup, lookup_type);
  FIELD(tessarine_color_lookup, name);
  FIELD(tessarine_color_lookup, format);
  FIELD(tessarine_color_lookup, file_name);
  FIELD(tessarine_color_lookup, dither);
  FIELD(tessarine_color_lookup, profile);
  FIELD(tessarine_color_lookup, profile_size);
  FIELD(tessarine_color_lookup, table);
  FIELD(tessarine_color_lookup, table_size);
  /* Returning from main flushes standard output, so the buffered lines reach a reader on the other
     end of a pipe. */
  return 0;
}
