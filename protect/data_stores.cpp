#include "protect/data_stores.h"

namespace edp {

namespace {

struct Store {
    const char *reason;
    bool (*is)(const DirView &v);
};

// One row per store: its markers, as the store lays them out.
const Store kStores[] = {
    {"PostgreSQL data directory",
     [](const DirView &v) { return v.kind("PG_VERSION") == 'f' && v.kind("global/pg_control") == 'f'; }},
    {"MariaDB or MySQL data directory",
     [](const DirView &v) {
         return v.kind("mysql") == 'd' && (v.kind("aria_log_control") == 'f' || v.kind("ibdata1") == 'f' ||
                                           v.kind("mysql/db.opt") == 'f' || v.any("mysql", "*.frm", 'f'));
     }},
    {"Redis append-only files",
     [](const DirView &v) { return v.kind("appendonlydir") == 'd' && v.any("appendonlydir", "*.manifest", 'f'); }},
    {"Docker data root",
     [](const DirView &v) {
         return v.kind("volumes/metadata.db") == 'f' && (v.kind("image") == 'd' || v.kind("containers") == 'd');
     }},
    {"container storage",
     [](const DirView &v) {
         return ((v.kind("overlay-layers/layers.json") == 'f' || v.kind("overlay-images/images.json") == 'f') &&
                 v.kind("overlay") == 'd') ||
                v.kind("libpod/bolt_state.db") == 'f';
     }},
    {"etcd data directory",
     [](const DirView &v) { return v.kind("member/wal") == 'd' && v.kind("member/snap") == 'd'; }},
    {"MongoDB data directory",
     [](const DirView &v) { return v.kind("WiredTiger") == 'f' && v.kind("WiredTiger.turtle") == 'f'; }},
    {"Elasticsearch or OpenSearch data",
     [](const DirView &v) { return v.kind("node.lock") == 'f' && v.kind("_state") == 'd'; }},
    {"Prometheus data", [](const DirView &v) { return v.kind("wal") == 'd' && v.kind("chunks_head") == 'd'; }},
    {"Kafka log directory", [](const DirView &v) { return v.kind("meta.properties") == 'f' && v.any("", "*-0", 'd'); }},
    {"ZooKeeper data",
     [](const DirView &v) {
         return v.kind("version-2") == 'd' &&
                (v.any("version-2", "snapshot.*", 'f') || v.any("version-2", "log.*", 'f'));
     }},
    {"Nextcloud data directory",
     [](const DirView &v) { return v.kind(".ocdata") == 'f' && v.any("", "appdata_*", 'd'); }},
    {"restic repository",
     [](const DirView &v) { return v.kind("config") == 'f' && v.kind("keys") == 'd' && v.kind("snapshots") == 'd'; }},
    {"borg repository",
     [](const DirView &v) { return v.kind("config") == 'f' && v.kind("data") == 'd' && v.any("", "hints.*", 'f'); }},
};

}  // namespace

const char *data_store_of(const DirView &v) {
    for (const Store &s : kStores) {
        if (s.is(v)) return s.reason;
    }
    return nullptr;
}

}  // namespace edp
