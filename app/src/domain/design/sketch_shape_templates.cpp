/*
 * Holds a fixed catalogue of fifteen sketch templates and turns a chosen one into a JSON design
 * document. The list is built once, on the first call to sketchShapeTemplates, and later calls
 * hand out the same const vector, so a pointer from findSketchShapeTemplate keeps pointing at a
 * live entry while the program runs. Writing a document only reads the template and builds a new
 * JSON tree, so the catalogue's starting values stay as they were.
 */
#include "domain/design/sketch_shape_templates.hpp"

#include <cstdint>

#include "ground/utils/json.hpp"

namespace carvolane::app {

namespace {

using P = SketchTemplateParameter;

// The parameter names that count whole things; their values stay integers.
P count(const char* key, double value) { return P{key, value, true}; }
// The value reaches the document as a double even when it is whole, as with ring at 1.0 or
// ornaments at 0.0.
P real(const char* key, double value) { return P{key, value, false}; }

// The frame shared by the three compositions, which differ only in the four numbers they pass;
// ornaments is fixed at 0. Its id is "frame" in each of them, which stays unique inside a template
// because each composition has one frame.
SketchTemplateComponent borderFrame(double inset, double radius, double size, double spacing) {
  return {"frame",
          "Frame",
          "border",
          {real("inset", inset), real("radius", radius), real("size", size), real("spacing", spacing),
           real("ornaments", 0.0)}};
}

// The order of the push_back calls is the catalogue order callers see. Ids are lookup keys, so a
// new one must differ from those present: the search stops at the first match and a repeated id
// would hide the later entry.
std::vector<SketchShapeTemplate> buildTemplates() {
  const std::string motifs = "Motifs";
  const std::string compositions = "Compositions";
  std::vector<SketchShapeTemplate> list;
  // The braces fill the struct in field order: id, name, description, group, then components, each
  // of them an id, label, kind and parameters. Here points is stored as 5.0 with its integer flag
  // set and written as 5, while inner and outer stay reals.
  list.push_back({"star",
                  "Star",
                  "Symmetrical pointed star polygon.",
                  motifs,
                  {{"star_motif", "Star", "star", {count("points", 5), real("inner", 0.14), real("outer", 0.35)}}}});
  // The template's name and its component's label are separate texts, here Gothic Quatrefoil and
  // Quatrefoil, so renaming one leaves the other unchanged.
  list.push_back({"tracery",
                  "Gothic Quatrefoil",
                  "Cathedral cusped four-lobe tracery.",
                  motifs,
                  {{"tracery_motif",
                    "Quatrefoil",
                    "tracery",
                    {count("lobes", 4), real("inner", 0.1), real("outer", 0.36), real("cusp", 0.5)}}}});
  list.push_back({"celticknot",
                  "Celtic Knot",
                  "Insular braided knotwork loops.",
                  motifs,
                  {{"celticknot_motif",
                    "Celtic Knot",
                    "celticknot",
                    {count("lobes", 4), real("radius", 0.3), real("inner", 0.1), real("width", 0.03)}}}});
  list.push_back(
      {"girih",
       "Islamic Star",
       "Traditional Girih 8-fold star rosette.",
       motifs,
       {{"girih_motif",
         "Islamic Star",
         "girih",
         {count("symmetry", 8), real("inner", 0.15), real("outer", 0.38), real("strap", 0.02), real("ring", 1.0)}}}});
  // The rows and columns are integers, but style is a real although it starts at a whole number;
  // making it a count would change its JSON type.
  list.push_back(
      {"kumiko",
       "Kumiko Lattice",
       "Japanese interlocking geometric fretwork.",
       motifs,
       {{"kumiko_motif",
         "Kumiko",
         "kumiko",
         {count("rows", 4), count("columns", 4), real("spacing", 0.16), real("size", 0.08), real("style", 0.0)}}}});
  list.push_back(
      {"spiral",
       "Spiral Scroll",
       "Smooth Archimedean scroll vortex.",
       motifs,
       {{"spiral_motif",
         "Spiral",
         "spiral",
         {count("turns", 3), count("arms", 1), real("inner", 0.04), real("outer", 0.38), real("width", 0.025)}}}});
  list.push_back(
      {"palmette",
       "Palmette Fan",
       "Classical radiating anthemion leaves.",
       motifs,
       {{"palmette_motif",
         "Palmette",
         "palmette",
         {count("leaves", 7), real("spread", 140.0), real("inner", 0.06), real("outer", 0.36), real("width", 0.6)}}}});
  list.push_back({"meander",
                  "Greek Key",
                  "Orthogonal labyrinth border band.",
                  motifs,
                  {{"meander_motif",
                    "Greek Key",
                    "meander",
                    {count("cycles", 5), count("turns", 2), real("length", 0.7), real("height", 0.12),
                     real("thickness", 0.015)}}}});
  list.push_back(
      {"seigaiha",
       "Wave Ripples",
       "Japanese Seigaiha ocean wave crests.",
       motifs,
       {{"seigaiha_motif",
         "Wave Ripples",
         "seigaiha",
         {count("rows", 4), count("columns", 5), count("rings", 3), real("size", 0.12), real("spacing", 0.14)}}}});
  list.push_back({"radial",
                  "Floral Rosette",
                  "Symmetrical curved petal mandala.",
                  motifs,
                  {{"radial_motif",
                    "Rosette",
                    "radial",
                    {count("count", 12), real("inner", 0.08), real("outer", 0.35), real("width", 0.65)}}}});
  // Uses the same kind and the same five parameter keys as borderFrame, but sits further in, with
  // an inset of 0.08 against 0.05 or 0.06 in the compositions.
  list.push_back({"border",
                  "Rounded Frame",
                  "Clean rounded rectangular border frame.",
                  motifs,
                  {{"border_motif",
                    "Frame",
                    "border",
                    {real("inset", 0.08), real("radius", 0.05), real("size", 0.025), real("spacing", 0.1),
                     real("ornaments", 0.0)}}}});
  list.push_back(
      {"repeat",
       "Leaf Grid",
       "Repeating staggered leaf pattern.",
       motifs,
       {{"repeat_motif",
         "Leaf Grid",
         "repeat",
         {count("rows", 4), count("columns", 4), real("spacing", 0.2), real("size", 0.06), real("stagger", 0.0)}}}});
  // Compositions keep the frame first, so the centrepiece draws over it.
  list.push_back(
      {"framed_star",
       "Framed Star Medallion",
       "Rounded frame enclosing a multi-point star centerpiece.",
       compositions,
       {borderFrame(0.06, 0.05, 0.025, 0.1),
        {"star_center", "Star Center", "star", {count("points", 8), real("inner", 0.12), real("outer", 0.32)}}}});
  list.push_back({"framed_celtic",
                  "Celtic Plaque",
                  "Frame surrounding an interlocking Celtic knot.",
                  compositions,
                  {borderFrame(0.06, 0.06, 0.025, 0.1),
                   {"celtic_center",
                    "Celtic Knot",
                    "celticknot",
                    {count("lobes", 4), real("radius", 0.28), real("inner", 0.1), real("width", 0.035)}}}});
  // The centrepieces reuse motif kinds with a smaller reach than the motif itself: outer is 0.34
  // here and 0.38 in the girih motif.
  list.push_back(
      {"framed_girih",
       "Islamic Rosette Panel",
       "Decorative frame with an intricate Girih rosette.",
       compositions,
       {borderFrame(0.05, 0.04, 0.02, 0.08),
        {"girih_center",
         "Girih Rosette",
         "girih",
         {count("symmetry", 8), real("inner", 0.12), real("outer", 0.34), real("strap", 0.018), real("ring", 1.0)}}}});
  return list;
}

}  // namespace

// Only the components and the size are written. The template's own id, name, description and group
// are left out, so a caller that needs to know where a document came from must remember it
// separately. Width and height go in as given, without a range check.
json::Json SketchShapeTemplate::document(double width, double height) const {
  // This local has the same name as the member, which is why the loop below has to say
  // this->components.
  json::Json components = json::Json::array();
  for (const auto& component : this->components) {
    json::Json parameters = json::Json::object();
    for (const auto& parameter : component.parameters) {
      if (parameter.integer) {
        // The cast drops any fraction, so a count of 5.0 becomes 5 and 5.7 would also become 5;
        // the catalogue's counts are all whole.
        parameters.set(parameter.key, static_cast<std::int64_t>(parameter.value));
      } else {
        parameters.set(parameter.key, parameter.value);
      }
    }
    json::Json entry = json::Json::object();
    entry.set("id", component.id);
    entry.set("label", component.label);
    entry.set("kind", component.kind);
    entry.set("parameters", std::move(parameters));
    // The key is written with an empty array rather than left out.
    entry.set("paths", json::Json::array());
    components.push(std::move(entry));
  }
  json::Json document = json::Json::object();
  document.set("version", 2);
  document.set("width", width);
  document.set("height", height);
  document.set("components", std::move(components));
  return document;
}

// The local static is initialised once even when several threads make the first call together, and
// it is not changed afterwards, so the reference can be kept.
const std::vector<SketchShapeTemplate>& sketchShapeTemplates() {
  static const std::vector<SketchShapeTemplate> templates = buildTemplates();
  return templates;
}

// A linear search with an exact, case-sensitive match: "framed_star" finds the thirteenth entry,
// while "Framed_Star" gives nullptr. The catalogue owns the result, so the caller must not delete
// it.
const SketchShapeTemplate* findSketchShapeTemplate(std::string_view id) {
  for (const auto& entry : sketchShapeTemplates()) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

}  // namespace carvolane::app
