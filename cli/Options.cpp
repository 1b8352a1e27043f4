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

bool isHexColour(const std::string &text) {
    if (text.size() != 6) return false;
    for (char c : text)
        if (hexDigitValue(c) < 0) return false;
    return true;
}

}  // namespace

bool settingValueInRange(const std::string &text, std::int32_t low, std::int32_t high) {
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
        for (const SettingField &field : kSettingFields) {
            if (field.optionHelp == nullptr) continue;
            std::visit([&](auto member) { add(field, member); }, field.member);
        }
    }

    void collect() {
        for (auto &apply : m_pending) apply();
    }

private:
    template <typename T>
    void add(const SettingField &field, T JobSettings::*member) {
        auto value = std::make_shared<T>();
        CLI::Option *opt = m_app.add_option(optionName(field.name), *value, field.optionHelp)
                               ->group("설정")
                               ->type_name(valueName<T>(field));
        if constexpr (!std::is_same_v<T, std::string>) {
            // Checked on the text, before it is read as a number: an empty
            // value or one out of the control's range is a usage error, as
            // it is nowhere taken silently.
            const std::string option = optionName(field.name);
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
        m_pending.push_back([this, opt, value, member] {
            if (opt->count() > 0)
                m_options.overrides.push_back(
                    [value = *value, member](JobSettings &s) { s.*member = value; });
        });
    }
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

}  // namespace

std::string versionText() { return std::string("kadrello-cli ") + KADRELLO_VERSION; }

std::optional<int> parseCommandLine(int argc, char **argv, CliOptions &options) {
    CLI::App app{"동영상 파일과 폴더의 스크린샷(콘택트 시트)을 만듭니다.", "kadrello-cli"};
    koreanHelp(app);
    app.set_help_flag("-h,--help", "이 도움말을 출력하고 끝냄");
    app.set_version_flag("--version", versionText(), "버전을 출력하고 끝냄");
    app.add_option("PATH", options.inputs,
                   "동영상 파일(종류 상관없음) 또는 폴더(하위 폴더까지 동영상을 찾음)")
        ->required();
    std::string outputDir, name, shard;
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
                return !v.empty() && v.find_first_not_of("0123456789") == std::string::npos &&
                               v.size() < 5 && std::stoi(v) >= 1
                           ? std::string()
                           : "-j에는 1 이상의 수를 주어야 합니다: " + v;
            },
            ""));
    CLI::Option *shardOpt =
        app.add_option("--shard", shard, "정렬한 입력 목록을 N개로 나눈 것 중 K번째만 만듦")
            ->type_name("K/N")
            ->check(CLI::Validator(
                [](std::string &v) {
                    return parseShard(v) ? std::string()
                                         : "--shard는 K/N 꼴이어야 합니다 (1 <= K <= N): " + v;
                },
                ""));
    app.add_flag("--defaults", options.defaults, "저장된 설정 대신 기본 설정을 씀");
    app.add_flag("-q,--quiet", options.quiet,
                 "진행 상황과 성공 줄을 출력하지 않음 (실패는 출력함)");
    app.add_flag("--json", options.json, "동영상마다 JSON 객체 한 줄을 표준 출력에 씀");
    app.add_flag("--skip-existing", options.skipExisting,
                 "같은 동영상을 같은 설정으로 만든 완전한 스크린샷이 이미 있으면 다시 만들지 않고 "
                 "건너뜀");
    bool fast = false;
    app.add_flag("--fast", fast,
                 "빠른 모드: 칸마다 표본 시각 앞뒤 한 간격 안의 가장 가까운 키 프레임 "
                 "(--fastmode 1과 같음)")
        ->group("설정");
    SettingOptions settingOptions(app, options);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int status = app.exit(e);
        // --help and --version end the run successfully; every other parse
        // error is a usage error.
        return status == static_cast<int>(CLI::ExitCodes::Success) ? 0 : kExitUsage;
    }
    if (outOpt->count() > 0) {
        if (outputDir.empty()) {
            std::cerr << "kadrello-cli: -o 폴더가 비어 있습니다\n";
            return kExitUsage;
        }
        options.outputDir = outputDir;
    }
    if (nameOpt->count() > 0) {
        if (name.empty() || name.find('/') != std::string::npos) {
            std::cerr << "kadrello-cli: --name에는 '/' 없는 파일 이름을 주어야 합니다: " << name
                      << "\n";
            return kExitUsage;
        }
        options.name = name;
    }
    if (shardOpt->count() > 0) options.shard = parseShard(shard);
    settingOptions.collect();
    if (fast) options.overrides.push_back([](JobSettings &s) { s.FastMode = true; });
    return std::nullopt;
}

void applyNaming(const CliOptions &options, JobSettings &settings) {
    settings.SaveSamePath = !options.outputDir.has_value();
    settings.SavePath = options.outputDir.value_or("");
    settings.SaveSameFile = !options.name.has_value();
    settings.FileName = options.name.value_or("");
}

}  // namespace kadrello::cli
