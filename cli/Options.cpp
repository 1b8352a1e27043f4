/*
 * Builds the kadrello-cli command line on CLI11: fixed options for inputs, output naming, jobs,
 * sharding, input lists and output modes, plus one option per setting in kSettingFields that has a
 * help text. Numeric and colour options are validated on their text before conversion, with Korean
 * messages. parseCommandLine registers everything, parses, turns CLI11's English errors into
 * Korean usage messages, then checks what the option definitions cannot (an empty -o, a --name
 * with a slash, no input at all). Only after that does SettingOptions::collect turn the used
 * setting options into overrides, and --fast adds its override last.
 */
#include "cli/Options.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "base/Text.h"
#include "settings/Convert.h"

namespace kadrello::cli {

namespace {

constexpr const char *kUsageHint = "자세한 사용법은 kadrello-cli --help 를 보십시오.\n";

bool isHexColour(const std::string &text) {
    // Exactly six characters, each a hex digit: "808080" passes, "#808080" and "FFF" fail on their
    // length.
    if (text.size() != 6) return false;
    for (char c : text)
        if (hexDigitValue(c) < 0) return false;
    return true;
}

}  // namespace

bool settingValueInRange(const std::string &text, std::int32_t low, std::int32_t high) {
    // The ten-character cap keeps stoll within long long, so it cannot throw; signs, spaces and
    // empty text are refused before any comparison, so "-1" fails on its '-' rather than against
    // low.
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long long value = std::stoll(text);
    return value >= low && value <= high;
}

namespace {

// The option of a setting: its stored name in lower case (--skipblank).
std::string optionName(std::string_view settingName) {
    std::string option = "--";
    return option + asciiLowered(settingName);
}

// The value shown after a setting's option in --help: the choices where
// there are only a few (the shell completion offers them), else the kind.
template <typename T>
std::string valueName(const SettingField &field) {
    if constexpr (std::is_same_v<T, bool>) return "0|1";
    if constexpr (std::is_same_v<T, std::string>) return "TEXT";
    // More than five values show N: minimum 0 and maximum 3 give "0|1|2|3", minimum 10 and maximum
    // 100 give N.
    if (field.maximum - field.minimum > 4) return "N";
    std::string choices;
    for (std::int32_t v = field.minimum; v <= field.maximum; ++v)
        choices += (choices.empty() ? "" : "|") + std::to_string(v);
    return choices;
}

// CLI11 writes its own headings in English; these are the Korean ones. The
// default option group is named before any option is added, so that every
// option falls into it.
void koreanHelp(CLI::App &app) {
    auto formatter = app.get_formatter();
    formatter->label("Usage", "사용법");
    formatter->label("Positionals", "인자");
    formatter->label("OPTIONS", "옵션");
    formatter->label("REQUIRED", "필수");
    formatter->label("Excludes", "함께 쓸 수 없음");
    formatter->label("Needs", "필요");
    app.option_defaults()->group("옵션");
}

// Registers one option per setting of the table that has a help text, in the
// table's order. Each option writes into a value of its own; after the parse
// every option that was used adds one override.
class SettingOptions {
public:
    SettingOptions(CLI::App &app, CliOptions &options) : m_app(app), m_options(options) {
        // A field without optionHelp gets no option, so its value can only come from the loaded
        // settings.
        for (const SettingField &field : kSettingFields) {
            if (field.optionHelp == nullptr) continue;
            // std::visit picks the overload by the member pointer's type: TColor members go to the
            // colour overload, all others to the template.
            std::visit([&](auto member) { add(field, member); }, field.member);
        }
    }

    void collect() {
        for (auto &apply : m_pending) apply();
    }

private:
    template <typename T>
    void add(const SettingField &field, T JobSettings::*member) {
        // The shared_ptr keeps the parsed value alive for CLI11's binding and for the pending
        // closure, both of which are used after add has returned.
        auto value = std::make_shared<T>();
        CLI::Option *opt = m_app.add_option(optionName(field.name), *value, field.optionHelp)
                               ->group("설정")
                               ->type_name(valueName<T>(field));
        // String settings take any text; only numbers and switches are range-checked.
        if constexpr (!std::is_same_v<T, std::string>) {
            // Checked on the text, before it is read as a number: an empty
            // value or one out of the control's range is a usage error, as
            // it is nowhere taken silently.
            const std::string option = optionName(field.name);
            // A switch accepts only 0 and 1, whatever range its table entry holds.
            const bool isSwitch = std::is_same_v<T, bool>;
            const std::int32_t low = isSwitch ? 0 : field.minimum;
            const std::int32_t high = isSwitch ? 1 : field.maximum;
            opt->check(CLI::Validator(
                [option, low, high, isSwitch](std::string &v) {
                    if (settingValueInRange(v, low, high)) return std::string();
                    if (isSwitch) return option + "에는 0 또는 1을 주어야 합니다: '" + v + "'";
                    return option + "에는 " + std::to_string(low) + "부터 " + std::to_string(high) +
                           "까지의 수를 주어야 합니다: '" + v + "'";
                },
                ""));
        }
        // Deferred because count() is known only after app.parse, so collect must run after
        // parsing; the override copies the value, so it outlives this object.
        m_pending.push_back([this, opt, value, member] {
            if (opt->count() > 0)
                m_options.overrides.push_back(
                    [value = *value, member](JobSettings &s) { s.*member = value; });
        });
    }
    // The colour is bound as text and turned into a TColor only in collect, after the validator
    // has made sure it is six hex digits.
    void add(const SettingField &field, TColor JobSettings::*member) {
        auto text = std::make_shared<std::string>();
        CLI::Option *opt =
            m_app.add_option(optionName(field.name), *text, field.optionHelp)
                ->group("설정")
                ->check(CLI::Validator(
                    [](std::string &v) {
                        return isHexColour(v) ? std::string()
                                              : "색상은 16진수 여섯 자리(RRGGBB)여야 합니다: " + v;
                    },
                    ""))
                ->type_name("RRGGBB");
        m_pending.push_back([this, opt, text, member] {
            if (opt->count() > 0) {
                const TColor colour = HexToColor(*text);
                m_options.overrides.push_back(
                    [colour, member](JobSettings &s) { s.*member = colour; });
            }
        });
    }

    CLI::App &m_app;
    CliOptions &m_options;
    std::vector<std::function<void()>> m_pending;
};

// CLI11 says what went wrong in English; the tool speaks Korean. The option
// and the words given are taken out of its sentence, whose shape each kind
// of error fixes.
std::string koreanUsageError(const CLI::ParseError &error) {
    const std::string what = error.what();
    // before and after return the whole message when the mark is missing, so an unexpected wording
    // still gives a readable sentence rather than an empty one.
    const auto before = [&](std::string_view mark) {
        const std::size_t at = what.find(mark);
        return at == std::string::npos ? what : what.substr(0, at);
    };
    const auto after = [&](std::string_view mark) {
        const std::size_t at = what.find(mark);
        return at == std::string::npos ? what : what.substr(at + mark.size());
    };
    if (dynamic_cast<const CLI::ExtrasError *>(&error))
        return "알 수 없는 인자입니다: " + after(": ");
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error)) {
        // The three ArgumentMismatch sentences are told apart by their words: a value missing, a
        // value given to a flag, otherwise a wrong count of values.
        if (what.find(" required ") != std::string::npos &&
            what.find(" missing") != std::string::npos)
            return before(": ") + " 에 값을 주어야 합니다";
        if (what.find("flag override") != std::string::npos)
            return before(" was given") + " 은(는) 값을 받지 않습니다";
        return before(": ") + " 에 준 값의 개수가 맞지 않습니다";
    }
    if (dynamic_cast<const CLI::RequiresError *>(&error))
        return before(" requires ") + " 은(는) " + after(" requires ") + " 와(과) 함께 써야 합니다";
    if (dynamic_cast<const CLI::ExcludesError *>(&error))
        return before(" excludes ") + " 와(과) " + after(" excludes ") +
               " 은(는) 함께 쓸 수 없습니다";
    // The validators above already wrote the message in Korean, so it is passed on unchanged.
    if (dynamic_cast<const CLI::ValidationError *>(&error)) return what;  // our own words
    if (dynamic_cast<const CLI::ConversionError *>(&error)) {
        // rfind at position 0 tests for the prefix; substr(19) drops the 19 characters of "Could
        // not convert: ", leaving the option's name before " = ".
        if (what.rfind("Could not convert: ", 0) == 0)
            return before(" = ").substr(19) + " 의 값을 읽을 수 없습니다: " + after(" = ");
        return before(": ") + " 은(는) 값을 받지 않습니다";
    }
    if (dynamic_cast<const CLI::RequiredError *>(&error))
        return before(" is required") + " 을(를) 주어야 합니다";
    return "명령줄을 읽을 수 없습니다: " + what;
}

}  // namespace

std::string versionText() { return std::string("kadrello-cli ") + KADRELLO_VERSION; }

std::string versionNumber() { return KADRELLO_VERSION; }

std::optional<int> parseCommandLine(int argc, char **argv, CliOptions &options) {
    CLI::App app{"동영상 파일과 폴더의 스크린샷(콘택트 시트)을 만듭니다.", "kadrello-cli"};
    koreanHelp(app);
    app.set_help_flag("-h,--help", "이 도움말을 출력하고 끝냄");
    app.set_version_flag("--version", versionText(), "버전을 출력하고 끝냄");
    app.add_option("PATH", options.inputs,
                   "동영상 파일(종류 상관없음) 또는 폴더(하위 폴더까지 동영상을 찾음)");
    std::string outputDir, name, shard, filesFrom, retryFailed;
    CLI::Option *outOpt =
        app.add_option("-o,--output", outputDir,
                       "스크린샷을 저장할 폴더 (없으면 만듦; 기본: 동영상과 같은 폴더)")
            ->type_name("DIR");
    app.add_flag("--tree", options.tree,
                 "-o 폴더 아래에 입력 폴더의 하위 폴더 구조를 그대로 만들어 저장 "
                 "(입력으로 준 폴더 기준)")
        ->needs(outOpt);
    CLI::Option *nameOpt =
        app.add_option("--name", name, "스크린샷 파일 이름 NAME.jpg (기본: 동영상 이름)")
            ->type_name("NAME");
    app.add_option("-j,--jobs", options.jobs, "동시에 만들 개수 (기본: CPU 코어 수)")
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string &v) {
                // Accepts 1 to 9999: digits only and fewer than five of them, so stoi cannot
                // overflow; "0", "" and "12345" are refused.
                return !v.empty() && v.find_first_not_of("0123456789") == std::string::npos &&
                               v.size() < 5 && std::stoi(v) >= 1
                           ? std::string()
                           : "-j에는 1 이상의 수를 주어야 합니다: " + v;
            },
            ""));
    CLI::Option *shardOpt =
        app.add_option("--shard", shard,
                       "동영상을 N개의 몫으로 나눈 것 중 K번째 몫만 만듦 (몫은 입력 폴더 "
                       "아래 경로의 해시로 정하므로 동영상이 늘거나 줄어도 바뀌지 않음)")
            ->type_name("K/N")
            ->check(CLI::Validator(
                [](std::string &v) {
                    // The validator only tests that the text parses; the value itself is taken
                    // again after the parse.
                    return parseShard(v) ? std::string()
                                         : "--shard는 K/N 꼴이어야 합니다 (1 <= K <= N): " + v;
                },
                ""));
    CLI::Option *filesFromOpt =
        app.add_option("--files-from", filesFrom,
                       "FILE에 한 줄에 하나씩(또는 NUL 문자로 나누어) 적힌 경로도 입력으로 "
                       "씀 ('-': 표준 입력)")
            ->type_name("FILE");
    CLI::Option *retryOpt =
        app.add_option("--retry-failed", retryFailed,
                       "앞선 실행의 --json 출력 FILE에서 만들지 못한 동영상만 다시 만듦")
            ->type_name("FILE");
    app.add_flag("--defaults", options.defaults, "저장된 설정 대신 기본 설정을 씀");
    app.add_flag("-q,--quiet", options.quiet,
                 "진행 상황과 성공 줄을 출력하지 않음 (실패는 출력함)");
    app.add_flag("--json", options.json, "동영상마다 JSON 객체 한 줄을 표준 출력에 씀");
    app.add_flag("--skip-existing", options.skipExisting,
                 "같은 동영상을 같은 설정으로 만든 완전한 스크린샷이 이미 있으면 다시 만들지 않고 "
                 "건너뜀");
    bool fast = false;
    // --fast is a plain flag outside the setting table; it becomes a FastMode override only after
    // the parse succeeds.
    app.add_flag("--fast", fast,
                 "빠른 모드: 칸마다 표본 시각 앞뒤 한 간격 안의 가장 가까운 키 프레임 "
                 "(--fastmode 1과 같음)")
        ->group("설정");
    SettingOptions settingOptions(app, options);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // --help and --version end the run successfully; every other parse
        // error is a usage error, said in Korean.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        std::cerr << "kadrello-cli: " << koreanUsageError(e) << "\n" << kUsageHint;
        return kExitUsage;
    }
    if (outOpt->count() > 0) {
        // Checked after the parse because an empty string is still a value the option accepts.
        if (outputDir.empty()) {
            std::cerr << "kadrello-cli: -o 폴더가 비어 있습니다\n" << kUsageHint;
            return kExitUsage;
        }
        options.outputDir = outputDir;
    }
    if (nameOpt->count() > 0) {
        // --name is a file name only: an empty one or one with a slash would not name a NAME.jpg
        // in the sheet's folder.
        if (name.empty() || name.find('/') != std::string::npos) {
            std::cerr << "kadrello-cli: --name에는 '/' 없는 파일 이름을 주어야 합니다: " << name
                      << "\n"
                      << kUsageHint;
            return kExitUsage;
        }
        options.name = name;
    }
    // The validator accepted this text already, so parseShard yields a value here.
    if (shardOpt->count() > 0) options.shard = parseShard(shard);
    if (filesFromOpt->count() > 0) options.filesFrom = filesFrom;
    if (retryOpt->count() > 0) options.retryFailed = retryFailed;
    // PATH is optional because --files-from and --retry-failed can supply all inputs; with none of
    // the three there is nothing to make.
    if (options.inputs.empty() && !options.filesFrom && !options.retryFailed) {
        std::cerr << "kadrello-cli: 입력이 없습니다: PATH, --files-from 또는 --retry-failed 를 "
                     "주십시오\n"
                  << kUsageHint;
        return kExitUsage;
    }
    // Overrides are added only once every check has passed, so a usage error leaves
    // options.overrides untouched.
    settingOptions.collect();
    if (fast) options.overrides.push_back([](JobSettings &s) { s.FastMode = true; });
    return std::nullopt;
}

void applyNaming(const CliOptions &options, JobSettings &settings) {
    // No -o means each sheet goes beside its video; no --name means each sheet is named after its
    // video.
    settings.SaveSamePath = !options.outputDir.has_value();
    settings.SavePath = options.outputDir.value_or("");
    settings.SaveSameFile = !options.name.has_value();
    settings.FileName = options.name.value_or("");
}

}  // namespace kadrello::cli
