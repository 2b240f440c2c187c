/*
 * Plain value records for contours, regions, skeleton nodes and edges, and build counters,
 * gathered in one result record. They hold no logic beyond field-by-field equality, which compares
 * doubles exactly and lists in order.
 */
#pragma once

// What geometry preparation and V-carve analysis show of a design.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/design.hpp"

namespace carvolane {

struct Contour {
  std::vector<Point2D> points;
  bool operator==(const Contour&) const = default;
};

struct DiagnosticRegion {
  std::vector<Point2D> outline;
  std::vector<Contour> holes;
  bool operator==(const DiagnosticRegion&) const = default;
};

// Direction counts in comparison: an edge from (0, 0) to (1, 0) differs from its reverse.
struct DiagnosticEdge {
  Point2D from;
  Point2D to;
  bool operator==(const DiagnosticEdge&) const = default;
};

struct DiagnosticNode {
  Point2D position;
  std::string kind;  // "leaf", "branch", "junction" or "corner"
  double distanceToBoundary = 0;
  double depth = 0;
  double depthCap = 0;
  std::string limitingFactor;  // "geometry", "tool", "material" or "user_limit"
  bool operator==(const DiagnosticNode&) const = default;
};

struct KernelStats {
  std::uint64_t rawVertexCount = 0;
  std::uint64_t cleanVertexCount = 0;
  std::uint64_t regionCount = 0;
  std::uint64_t holeCount = 0;
  std::uint64_t bvhNodeCount = 0;
  // Takes part in equality, so two runs with the same counts but different timings compare
  // unequal.
  double buildTimeMs = 0;
  std::string cacheKey;
  bool operator==(const KernelStats&) const = default;
};

struct GeometryDiagnostics {
  std::vector<Contour> cleanContours;
  std::vector<DiagnosticRegion> regions;
  std::vector<DiagnosticNode> nodes;
  std::vector<DiagnosticEdge> skeletonEdges;
  std::vector<Contour> operationContours;
  // From here on an absent value differs from an empty one: an unset list does not equal a list
  // with no entries.
  std::optional<std::vector<DiagnosticEdge>> triangulationEdges;
  std::optional<std::vector<DiagnosticRegion>> boundingBoxes;
  std::optional<std::vector<Contour>> offsetLoops;
  std::optional<KernelStats> kernelStats;
  bool operator==(const GeometryDiagnostics&) const = default;
};

}  // namespace carvolane
