// The subcommands of rectool: each names the options it takes, and takes its sorted command
// line and returns the exit status.
#pragma once

#include "args.hpp"

#include <span>

namespace rectool {

std::span<const OptionRule> check_options();
int run_check(const Args &args);

std::span<const OptionRule> list_options();
int run_list(const Args &args);

std::span<const OptionRule> extract_options();
int run_extract(const Args &args);

std::span<const OptionRule> png_options();
int run_png(const Args &args);

std::span<const OptionRule> import_options();
int run_import(const Args &args);

std::span<const OptionRule> build_options();
int run_build(const Args &args);

std::span<const OptionRule> text_options();
int run_text(const Args &args);

std::span<const OptionRule> import_tiles_options();
int run_import_tiles(const Args &args);

std::span<const OptionRule> tiled_options();
int run_tiled(const Args &args);

std::span<const OptionRule> import_map_options();
int run_import_map(const Args &args);

std::span<const OptionRule> html_options();
int run_html(const Args &args);

} // namespace rectool
