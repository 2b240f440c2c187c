/*
 * Turns a centre-line graph into vertex chains that together cut each edge at least once, with the
 * tool lifted between chains. A connected piece can be traced in one stroke only if at most two
 * vertices have odd degree, so the other odd ones are paired by re-cutting tree paths or by
 * lifting. A spanning forest supplies those paths, and its visiting order, read backwards, handles
 * children before parents. Each component is then walked once and split at its lifts.
 */
#include "cam/vcarve/ordering.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>

#include "common/cancellation.hpp"
#include "geometry/total_order.hpp"

namespace carvolane {

namespace {

constexpr std::uint64_t kNone = UINT64_MAX;

// A zero, negative or non-finite rate becomes 1e-6, which keeps the divisions defined and makes
// that motion look extremely slow: 10 units cost 10,000,000.
double effective(double rate) { return std::isfinite(rate) && rate > 0 ? rate : 1e-6; }

struct UnionFind {
  std::vector<std::uint64_t> parent;
  explicit UnionFind(std::uint64_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  // Path halving points v at its grandparent on the way up. With links 0 to 1 to 2 to 3, find(0)
  // relinks 0 to 2 and returns 3.
  std::uint64_t find(std::uint64_t v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  }
};

struct Best {
  double value;
  std::uint64_t a;
  std::uint64_t b;
};

struct RouteEdge {
  std::uint64_t a;
  std::uint64_t b;
  bool lift;
};

}  // namespace

Result<std::vector<CenterlineChain>> optimize_centerline_route(const CenterlineGraph& g, const RouteCostRates& rates) {
  const std::uint64_t n = g.vertices.size();
  const std::uint64_t m = g.edges.size();
  std::vector<CenterlineChain> chains;
  if (n == 0 || m == 0) return chains;
  const double feed = effective(rates.feed_rate);
  const double plunge = effective(rates.plunge_rate);
  const double rapid = effective(rates.rapid_rate);
  const auto& V = g.vertices;
  auto planar = [&](std::uint64_t a, std::uint64_t b) { return std::hypot(V[a].x - V[b].x, V[a].y - V[b].y); };
  // The rise and the descent are both charged at the plunge rate. With safe_z 5, depths -1 and -3,
  // 30 apart, rapid 10 and plunge 2, this gives 30/10 + (8 + 6)/2 = 10.
  auto lift_cost = [&](std::uint64_t a, std::uint64_t b) {
    return planar(a, b) / rapid +
           (std::max(rates.safe_z - V[b].depth, 0.0) + std::max(rates.safe_z - V[a].depth, 0.0)) / plunge;
  };

  std::vector<double> length(m);
  for (std::uint64_t e = 0; e < m; ++e) {
    check_cancelled();
    const auto [a, b] = g.edges[e];
    length[e] = std::hypot(planar(a, b), V[a].depth - V[b].depth);
  }

  // Spanning forest by ascending length.
  std::vector<std::uint64_t> order(m);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint64_t x, std::uint64_t y) { return total_order_less(length[x], length[y]); });
  std::vector<std::vector<std::pair<std::uint64_t, double>>> tree(n);
  UnionFind uf(n);
  check_cancelled();
  for (std::uint64_t e : order) {
    check_cancelled();
    const auto [a, b] = g.edges[e];
    const std::uint64_t ra = uf.find(a), rb = uf.find(b);
    // An edge whose ends already share a root, a self-loop included, would close a cycle in the
    // tree; it is still cut, since the route takes its edges from the graph.
    if (ra == rb) continue;
    uf.parent[ra] = rb;
    tree[a].push_back({b, length[e]});
    tree[b].push_back({a, length[e]});
  }

  // Components and visiting order.
  std::vector<char> visited(n, 0);
  std::vector<std::uint64_t> parent(n, kNone), component(n, kNone), visit, roots;
  std::vector<double> dist(n, 0.0);
  for (std::uint64_t s = 0; s < n; ++s) {
    if (visited[s] || g.degree(s) == 0) continue;
    const std::uint64_t c = roots.size();
    roots.push_back(s);
    visited[s] = 1;
    std::vector<std::uint64_t> stack{s};
    while (!stack.empty()) {
      check_cancelled();
      const std::uint64_t v = stack.back();
      stack.pop_back();
      visit.push_back(v);
      component[v] = c;
      for (const auto& [w, len] : tree[v]) {
        if (visited[w]) continue;
        visited[w] = 1;
        parent[w] = v;
        dist[w] = dist[v] + len;
        stack.push_back(w);
      }
    }
  }
  auto odd = [&](std::uint64_t v) { return g.degree(v) % 2 == 1; };

  // Savings of leaving two odd vertices unpaired, per subtree.
  std::vector<std::uint64_t> odd_count(n, 0);
  std::vector<std::optional<Best>> best_end(n), best_pair(n);
  // NOLINTNEXTLINE(modernize-loop-convert): a range loop needs std::views::reverse, which clang 14 cannot build
  for (auto it = visit.rbegin(); it != visit.rend(); ++it) {
    check_cancelled();
    const std::uint64_t v = *it;
    odd_count[v] = odd(v) ? 1 : 0;
    if (odd(v)) best_end[v] = Best{0.0, v, v};
    for (const auto& [w, len] : tree[v]) {
      if (parent[w] != v) continue;
      odd_count[v] += odd_count[w];
      if (!best_end[w]) continue;
      // An odd count below w means full pairing would re-cut the edge to w, so a path between
      // route ends saves its length there; an even count means the path adds it. In a star rooted
      // at its centre with arms 2, 3 and 4, pairing re-cuts 9, and ends on arms 3 and 4 save 7.
      const double c = (odd_count[w] % 2 == 1 ? len : -len) + best_end[w]->value;
      // The pair is tried before best_end[v] takes in w, so its ends lie in different branches or
      // one is v itself.
      if (best_end[v]) {
        const double pair_value = best_end[v]->value + c;
        if (!best_pair[v] || pair_value > best_pair[v]->value) {
          best_pair[v] = Best{pair_value, best_end[v]->a, best_end[w]->a};
        }
      }
      if (!best_end[v] || c > best_end[v]->value) best_end[v] = Best{c, best_end[w]->a, best_end[w]->a};
    }
  }

  // Route ends per component.
  std::vector<std::optional<Best>> comp_best(roots.size());
  for (std::uint64_t v : visit) {
    check_cancelled();
    auto& cb = comp_best[component[v]];
    if (best_pair[v] && (!cb || best_pair[v]->value > cb->value)) cb = best_pair[v];
  }
  std::vector<std::vector<std::uint64_t>> ends(roots.size());
  std::vector<char> route_end(n, 0);
  for (std::uint64_t c = 0; c < roots.size(); ++c) {
    // Odd vertices come in even numbers, so no pair means there are none; the route is then a
    // closed loop from the root.
    if (!comp_best[c]) continue;
    ends[c] = {comp_best[c]->a, comp_best[c]->b};
    route_end[comp_best[c]->a] = 1;
    route_end[comp_best[c]->b] = 1;
  }

  std::vector<RouteEdge> route;
  std::vector<std::vector<std::uint64_t>> incidence(n);
  auto add_route = [&](std::uint64_t a, std::uint64_t b, bool lift) {
    incidence[a].push_back(route.size());
    if (b != a) incidence[b].push_back(route.size());
    route.push_back({a, b, lift});
  };
  for (const auto& [a, b] : g.edges) {
    check_cancelled();
    add_route(a, b, false);
  }

  // Pair the remaining odd vertices bottom-up: re-cut along the tree or lift.
  std::vector<std::vector<std::uint64_t>> pending(n);
  // NOLINTNEXTLINE(modernize-loop-convert): a range loop needs std::views::reverse, which clang 14 cannot build
  for (auto it = visit.rbegin(); it != visit.rend(); ++it) {
    check_cancelled();
    const std::uint64_t v = *it;
    std::vector<std::uint64_t> list = std::move(pending[v]);
    if (odd(v) && !route_end[v]) list.push_back(v);
    while (list.size() >= 2) {
      const std::uint64_t b = list.back();
      list.pop_back();
      const std::uint64_t a = list.back();
      list.pop_back();
      // Time to re-cut the tree path from a to b through v: at distances 5 and 7 with v at 3, the
      // path is 5 + 7 - 6 = 6 long.
      const double recut = (dist[a] + dist[b] - 2 * dist[v]) / feed;
      if (recut > lift_cost(a, b)) {
        auto& e = ends[component[v]];
        e.push_back(b);
        e.push_back(a);
        // The candidate list built from these ends grows with their square, so their number is
        // capped here.
        if (e.size() > kMaxRouteEnds) {
          return fail("the centre line has more than " + std::to_string(kMaxRouteEnds) +
                      " loose ends to join by lifts; raise the feed rate or simplify the outline");
        }
      } else {
        for (std::uint64_t x : {b, a}) {
          // Doubling the path's edges flips the parity of a and b alone, as vertices in between
          // gain two.
          for (; x != v; x = parent[x]) {
            if (parent[x] == kNone) throw InvariantError("re-cut path reaches its pairing vertex");
            add_route(x, parent[x], false);
          }
        }
      }
    }
    if (list.size() == 1) {
      if (parent[v] == kNone) throw InvariantError("every component pairs its odd vertices");
      // At most one vertex is left over and moves up. The root keeps none, because the route ends
      // take two from an even count.
      pending[parent[v]].push_back(list.front());
    }
  }

  std::vector<char> used(route.size(), 0);
  std::vector<std::uint64_t> cursor(n, 0);
  for (std::uint64_t c = 0; c < roots.size(); ++c) {
    std::uint64_t start = roots[c];
    const auto& e = ends[c];
    if (!e.empty()) {
      struct Candidate {
        double cost;
        std::uint64_t i;
        std::uint64_t j;
      };
      std::vector<Candidate> candidates;
      candidates.reserve(e.size() * (e.size() - 1) / 2);
      for (std::uint64_t i = 0; i < e.size(); ++i) {
        check_cancelled();
        for (std::uint64_t j = i + 1; j < e.size(); ++j) candidates.push_back({lift_cost(e[j], e[i]), i, j});
      }
      std::stable_sort(candidates.begin(), candidates.end(),
                       [](const Candidate& x, const Candidate& y) { return total_order_less(x.cost, y.cost); });
      check_cancelled();
      std::vector<char> taken(e.size(), 0);
      std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
      // Cheapest first, each end used once; this is greedy, so the total need not be the smallest
      // possible.
      for (const Candidate& k : candidates) {
        check_cancelled();
        if (taken[k.i] || taken[k.j]) continue;
        taken[k.i] = taken[k.j] = 1;
        pairs.emplace_back(e[k.i], e[k.j]);
      }
      if (pairs.empty()) throw InvariantError("route ends pair up");
      // The last and dearest pair gets no lift: its vertices stay odd and become the start and
      // finish. Four ends thus give one lift, two give none.
      start = pairs.back().first;
      pairs.pop_back();
      for (const auto& [a, b] : pairs) add_route(a, b, true);
    }
    // The lifts just added need flags too, and earlier marks are kept.
    used.resize(route.size(), 0);

    struct Entry {
      std::uint64_t v;
      std::uint64_t edge;
    };
    std::vector<Entry> stack{{start, kNone}}, trail;
    while (!stack.empty()) {
      check_cancelled();
      const std::uint64_t v = stack.back().v;
      auto& cur = cursor[v];
      while (cur < incidence[v].size() && used[incidence[v][cur]]) ++cur;
      // Hierholzer's walk: follow unused edges until stuck, then move the vertex to the trail.
      // Backing up this way splices side loops in and yields the trail in reverse.
      if (cur < incidence[v].size()) {
        const std::uint64_t r = incidence[v][cur];
        used[r] = 1;
        stack.push_back({route[r].a != v ? route[r].a : route[r].b, r});
      } else {
        trail.push_back(stack.back());
        stack.pop_back();
      }
    }
    std::reverse(trail.begin(), trail.end());

    CenterlineChain current;
    for (const Entry& entry : trail) {
      check_cancelled();
      // The entry's edge is the one leading into its vertex, so a lift ends the chain before that
      // vertex is added. A single vertex between two lifts has nothing to cut and is dropped.
      if (entry.edge != kNone && route[entry.edge].lift && !current.empty()) {
        if (current.size() >= 2) chains.push_back(std::move(current));
        current.clear();
      }
      current.push_back(entry.v);
    }
    if (current.size() >= 2) chains.push_back(std::move(current));
  }
  return chains;
}

}  // namespace carvolane
