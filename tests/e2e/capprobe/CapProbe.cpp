// A Qt plugin such as any user could put on QT_PLUGIN_PATH: loaded into the window (QT_QPA_GENERIC_PLUGINS=
// capprobe:ADAPTER:FILE), it writes into FILE the effective capabilities it found there and the outcome of an address
// change it tries on ADAPTER itself.
#include <arpa/inet.h>
#include <net/if.h>

#include <QGenericPlugin>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/Netchange.h"

namespace {

constexpr char kProbeAddress[] = "1.1.9.9";
constexpr uint8_t kProbePrefix = 24;

std::string EffectiveCapabilities() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("CapEff:")) return line;
    }
    return "CapEff: unknown";
}

}  // namespace

class CapProbe : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "capprobe.json")

public:
    QObject* create(const QString&, const QString& argument) override {
        const qsizetype colon = argument.indexOf(':');
        const std::string adapter = argument.left(colon).toStdString();
        const std::string file = argument.mid(colon + 1).toStdString();
        const platform::AddressKey key{if_nametoindex(adapter.c_str()), inet_addr(kProbeAddress), kProbePrefix};
        const int error = platform::AddAddress(key, adapter);
        std::ofstream(file) << EffectiveCapabilities() << "\nchange: " << (error == 0 ? "done" : strerrorname_np(error))
                            << "\n";
        return nullptr;
    }
};

#include "CapProbe.moc"
