// The working record of one ValidateMap call, shared by the element checks and the checks of
// several elements together. Internal to the geo library.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "geo/validate.h"

namespace vorlo::geo::internal {

// A surface area's outline in half-centimetre units with its convex pieces (none when it could
// not be split), for the overlap tests.
struct SurfaceShape {
  std::size_t idx = 0;
  Polygon poly;
  std::vector<Polygon> pieces;
};

struct AreaShapes {
  std::map<std::size_t, Rect> bands;  // by area index
  std::vector<SurfaceShape> surfaces;
};

class Validator {
 public:
  Validator(Cm loa_tolerance, const Map& m) : m_(m), tolerance_(loa_tolerance) {}

  void CheckMapSize();
  void MapPolygons();
  void CheckStructures();
  void CheckPedestals();
  std::vector<bool> CheckBerths();
  AreaShapes CheckAreas();
  std::vector<bool> CheckLand();
  void CheckDecorations();
  void CheckCodes();
  void CheckOverlaps(const std::vector<bool>& berths_ok, const std::vector<bool>& land_ok,
                     const AreaShapes& areas);
  void CheckLinks();
  Report Finish();

 private:
  void Add(Issue issue);
  void Err(const std::string& code, const std::string& kind, const std::string& field,
           std::vector<Ref> refs, std::map<std::string, int64_t> params = {});
  void Warn(const std::string& code, const std::string& kind, const std::string& field,
            std::vector<Ref> refs, std::map<std::string, int64_t> params = {});
  bool InMap(const Box& b) const;
  const Structure* FindStructure(const Ref& ref) const;
  const Pedestal* FindPedestal(const Ref& ref) const;
  bool IsBroken(const Ref& ref) const { return broken_.count(ref) != 0; }
  std::optional<std::string> StructureGeometryError(const Structure& s) const;
  void BerthWarnings(const Berth& b);
  bool DepthCovered(const Berth& b, const Structure* support) const;
  std::optional<Rect> CheckLinear(const DynamicArea& a);
  bool CheckSurface(const DynamicArea& a);

  const Map& m_;
  Cm tolerance_;
  std::vector<Issue> errors_;
  std::vector<Issue> warnings_;
  std::unordered_map<Ref, const Structure*> structures_;
  std::unordered_map<Ref, const Pedestal*> pedestals_;
  std::unordered_set<Ref> broken_;
  std::vector<bool> water_valid_;  // validity of each water polygon, computed once
};

}  // namespace vorlo::geo::internal
