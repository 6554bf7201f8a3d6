#include "repository_layers.h"

#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"

namespace zelsettings {

const char* FileStateName(int state) {
  switch (state) {
    case ZELSettingRepository::LayerFileRead: return "read";
    case ZELSettingRepository::LayerFileUnreadable: return "unreadable";
    default: return "missing";
  }
}

namespace {

void AddSkipped(int line, const char* key, const char* reason, void* context) {
  static_cast<std::vector<Layer::Skipped>*>(context)->push_back({line, key, reason});
}

Layer ReadLayer(ZELSettingRepository& repository, int index) {
  Layer layer;
  layer.index = index;
  const bool user = index == ZELSettingRepository::ZEL_USER_LAYER;
  const int kind = user ? -1 : repository.GetAdminLayerKind(index);
  layer.name = user ? "user" : kind == ZELSettingRepository::MandatoryAdminLayer ? "mandatory" : "admin";
  layer.label = layer.name == "admin" ? "admin " + std::to_string(index) : layer.name;
  layer.file = user ? repository.GetUserFilePath() : repository.GetAdminFilePath(index);
  layer.builtIn = kind == ZELSettingRepository::MandatoryAdminLayer || kind == ZELSettingRepository::BuiltInAdminLayer;
  ZELUnicodeString reason, unsafe;
  repository.DescribeLayer(index, &layer.state, &reason, &unsafe);
  layer.reason = reason.ConvertToChar();
  layer.unsafe = unsafe.ConvertToChar();
  repository.ListSkippedLines(index, &AddSkipped, &layer.skipped);
  return layer;
}

}  // namespace

std::vector<Layer> ReadLayers(ZELSettingRepository& repository) {
  std::vector<Layer> layers;
  for (int index = 0; index < repository.GetAdminLayerCount(); ++index) layers.push_back(ReadLayer(repository, index));
  layers.push_back(ReadLayer(repository, ZELSettingRepository::ZEL_USER_LAYER));
  return layers;
}

}  // namespace zelsettings
