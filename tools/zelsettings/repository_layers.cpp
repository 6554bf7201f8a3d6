/*
 * Copies what the repository knows of its layers into plain Layer records, so that later code can
 * look them up without asking again. ReadLayers calls ReadLayer for each admin index and then for
 * the user, and LayerNumbered finds a record by its repository number.
 */
#include "repository_layers.h"

#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"

namespace zelsettings {

const char* KindName(LayerKind kind) {
  switch (kind) {
    case LayerKind::Mandatory: return "mandatory";
    case LayerKind::Admin: return "admin";
    case LayerKind::User: break;
  }
  // Also the answer for a value outside the enumeration, so a new kind needs its own case.
  return "user";
}

const char* FileStateName(int state) {
  switch (state) {
    case ZELSettingRepository::LayerFileRead: return "read";
    case ZELSettingRepository::LayerFileUnreadable: return "unreadable";
    default: return "missing";
  }
}

namespace {

void AddSkipped(int line, const char* key, const char* reason, void* context) {
  // The context must point to a vector of Layer::Skipped, as the cast cannot check it.
  static_cast<std::vector<Layer::Skipped>*>(context)->push_back({line, key, reason});
}

Layer ReadLayer(ZELSettingRepository& repository, int index) {
  Layer layer;
  layer.index = index;
  const bool user = index == ZELSettingRepository::ZEL_USER_LAYER;
  // The user layer has no admin kind, so -1 stands in and the repository is not asked.
  const int kind = user ? -1 : repository.GetAdminLayerKind(index);
  layer.kind = user                                                ? LayerKind::User
               : kind == ZELSettingRepository::MandatoryAdminLayer ? LayerKind::Mandatory
                                                                   : LayerKind::Admin;
  layer.label = layer.kind == LayerKind::Admin ? "admin " + std::to_string(index) : KindName(layer.kind);
  layer.file = user ? repository.GetUserFilePath() : repository.GetAdminFilePath(index);
  // Kept apart from kind, because a built-in admin layer that is not mandatory is still
  // LayerKind::Admin.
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

// Searches by number because the user's record comes last whatever its index. The pointer leads
// into the caller's vector and lasts only while that is alive and unchanged.
const Layer* LayerNumbered(const std::vector<Layer>& layers, int index) {
  for (const Layer& layer : layers)
    if (layer.index == index) return &layer;
  return nullptr;
}

}  // namespace zelsettings
