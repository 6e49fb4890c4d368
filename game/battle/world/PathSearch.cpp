// Routes around the walls: a graph of waypoints set off from the walls' upper vertices, linked
// where they see each other once per stage, and a label-correcting search over unsorted open and
// closed lists, which relinks only the two endpoints per query.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// Nodes 0 and 1 are reserved for a query's start and goal, and the waypoints follow from 2.
// FindPath links the two ends to the waypoints they see, runs RelaxNode until the open list is
// empty, follows the previous links back from the goal into the unit's waypoints, and unlinks the
// ends. Queries share one graph, so each resets costs and list links first and removes its
// endpoint links before returning. Both lists are threaded through nextInList, so a node can be on
// only one at a time.
constexpr float kWaypointOffset = 2500.0f;

// Adds one direction only. neighbours and lengths are parallel and have to grow and shrink
// together.
void Link(PathNode& from, int32_t to, float length) {
    from.neighbours.push_back(to);
    from.lengths.push_back(length);
}

// Which list a node is on during one search, kept beside the lists so that a membership test
// does not walk them; the lists themselves (and so the search order) are unchanged.
enum : uint8_t { kOnNoList = 0, kOnOpen = 1, kOnClosed = 2 };

// Walks the links rather than the nodes, so the head needs no special case: removing 3 from 5, 3,
// 7 writes 7 into node 5's link. A node that is not on the list leaves it unchanged.
void RemoveFromList(PathGraph& graph, int32_t* head, int32_t node) {
    for (int32_t* link = head; *link != -1; link = &graph.nodes[*link].nextInList) {
        if (*link == node) {
            *link = graph.nodes[node].nextInList;
            graph.nodes[node].nextInList = -1;
            return;
        }
    }
}

// The node must already be off its old list, because its link is overwritten.
void PushFront(PathGraph& graph, int32_t* head, int32_t node) {
    graph.nodes[node].nextInList = *head;
    *head = node;
}

bool LinkEndpoints(SlgWorld& world, const Vec3& from, const Vec3& to) {
    PathGraph& graph = world.pathGraph;
    graph.searches += 1;
    graph.nodes[0].position = Vec3(from.x, 0.0f, from.z);
    graph.nodes[1].position = Vec3(to.x, 0.0f, to.z);
    const auto count = static_cast<int32_t>(graph.nodes.size());
    std::vector<int32_t> seen[2];
    for (int e = 0; e < 2; ++e) {
        graph.nodes[e].neighbours.clear();
        graph.nodes[e].lengths.clear();
        // The direct line between the two ends is not tried: FindPath has already returned if it
        // was clear.
        for (int32_t k = 2; k < count; ++k) {
            if (world.IsSegmentClear(graph.nodes[e].position, graph.nodes[k].position) != 0) {
                seen[e].push_back(k);
            }
        }
        // Sight is tested for both ends before anything is linked, so a failure leaves no endpoint
        // links on the waypoints.
        if (seen[e].empty()) return false;
    }
    // Links to 0 and 1 are appended behind a waypoint's permanent ones, which is what lets
    // UnlinkEndpoints remove them from the back.
    for (int e = 0; e < 2; ++e) {
        for (int32_t k : seen[e]) {
            const float length = Length(graph.nodes[e].position - graph.nodes[k].position);
            Link(graph.nodes[e], k, length);
            Link(graph.nodes[k], e, length);
        }
    }
    graph.endpointsLinked = 1;
    return true;
}

void UnlinkEndpoints(PathGraph& graph) {
    if (graph.nodes.size() >= 3) {
        for (int e = 0; e < 2; ++e) {
            graph.nodes[e].position = Vec3(0, 0, 0);
            graph.nodes[e].neighbours.clear();
            graph.nodes[e].lengths.clear();
        }
        for (std::size_t k = 2; k < graph.nodes.size(); ++k) {
            PathNode& node = graph.nodes[k];
            // Neighbours 4, 7, 0, 1 lose 1 and then 0 and stop at 7; permanent links are all to
            // nodes 2 and up.
            for (int i = 0; i < 2 && !node.neighbours.empty() && node.neighbours.back() <= 1; ++i) {
                node.neighbours.pop_back();
                node.lengths.pop_back();
            }
        }
    }
    graph.endpointsLinked = 0;
}

// Takes the most recently opened node, not the cheapest, so a cost may still drop after its node
// was closed. That is why the search runs until the open list is empty instead of stopping at the
// goal.
void RelaxNode(PathGraph& graph, std::vector<uint8_t>& onList) {
    const int32_t c = graph.openHead;
    if (c == -1) return;
    // The open list's head: unlinking it is one step.
    graph.openHead = graph.nodes[c].nextInList;
    graph.nodes[c].nextInList = -1;
    PushFront(graph, &graph.closedHead, c);
    onList[c] = kOnClosed;
    const PathNode& current = graph.nodes[c];
    for (std::size_t i = 0; i < current.neighbours.size(); ++i) {
        const int32_t m = current.neighbours[i];
        const float cost = current.cost + current.lengths[i];
        PathNode& neighbour = graph.nodes[m];
        const bool open = onList[m] == kOnOpen;
        const bool closed = onList[m] == kOnClosed;
        if (open || closed) {
            // A closed node reached at 900 and later at 700 is reopened so that its neighbours get
            // the lower cost as well. The strict comparison keeps equal routes from reopening
            // nodes and leaves the start, at cost 0, without a previous node.
            if (cost < neighbour.cost) {
                neighbour.cost = cost;
                neighbour.previous = c;
                if (closed) {
                    RemoveFromList(graph, &graph.closedHead, m);
                    PushFront(graph, &graph.openHead, m);
                    onList[m] = kOnOpen;
                }
            }
        } else {
            neighbour.previous = c;
            neighbour.cost = cost;
            PushFront(graph, &graph.openHead, m);
            onList[m] = kOnOpen;
        }
    }
}

}  // namespace

void SlgWorld::BuildPathGraph() {
    pathGraph = PathGraph{};
    // Holds the places of the start and goal, whose positions LinkEndpoints sets.
    pathGraph.nodes.resize(2);
    for (std::size_t i = 0; i < walls.vertices.size(); ++i) {
        const Vec3& v = walls.vertices[i];
        if (!(v.y > 0.0f)) continue;
        // A vertex without a normal gets a zero one, so its waypoint lies directly at the vertex.
        const Vec3 normal = i < walls.vertexNormals.size() ? walls.vertexNormals[i] : Vec3(0, 0, 0);
        PathNode node;
        // With normal (0.6, 0, 0.8), a vertex at (10000, 3000, 5000) gives the waypoint (11500, 0,
        // 7000) once y is flattened.
        node.position = v + normal * kWaypointOffset;
        node.position.y = 0.0f;
        pathGraph.nodes.push_back(std::move(node));
    }
    const std::size_t count = pathGraph.nodes.size();
    for (std::size_t a = 2; a < count; ++a) {
        for (std::size_t b = 2; b < count; ++b) {
            if (a == b) continue;
            PathNode& from = pathGraph.nodes[a];
            const PathNode& to = pathGraph.nodes[b];
            // Each direction is tested and linked on its own, so 100 waypoints take 9900 tests.
            if (IsSegmentClear(from.position, to.position) != 0) {
                Link(from, static_cast<int32_t>(b), Length(from.position - to.position));
            }
        }
    }
}

// Returns 1 only when a route through waypoints was found; 0 also covers a clear straight line.
// The early returns before the count is reset leave the unit's former waypoints in place.
uint32_t SlgWorld::FindPath(const D3DXVECTOR3& from, const D3DXVECTOR3& to,
                            const SlgHandle& unitHandle) {
    if (ClampToField(from, nullptr, nullptr) != 0 || ClampToField(to, nullptr, nullptr) != 0) {
        return 0;
    }
    SlgObject* object = GetObject(unitHandle);
    if (object == nullptr || !IsUnitKind(object->kind)) return 0;
    auto* unit = static_cast<SlgUnit*>(object);
    unit->waypointCount = 0;
    if (IsSegmentClear(from, to) != 0) return 0;
    if (pathGraph.nodes.size() < 3) return 0;
    // Costs, previous nodes and list links still hold the last search's values; the walk back
    // relies on -1 marking the start.
    for (PathNode& node : pathGraph.nodes) {
        node.cost = 0.0f;
        node.previous = -1;
        node.nextInList = -1;
    }
    if (!LinkEndpoints(*this, from, to)) {
        UnlinkEndpoints(pathGraph);
        return 0;
    }
    pathGraph.openHead = 0;
    pathGraph.closedHead = -1;
    std::vector<uint8_t> onList(pathGraph.nodes.size(), kOnNoList);
    onList[0] = kOnOpen;
    while (pathGraph.openHead != -1) RelaxNode(pathGraph, onList);

    const int32_t goalPrevious = pathGraph.nodes[1].previous;
    uint32_t count = 0;
    // Neither end is stored: the walk begins at the node before the goal and stops at the start. A
    // route 0, 3, 5, 1 is written as 5, 3 and then reversed to 3, 5.
    for (int32_t n = goalPrevious; n != -1 && pathGraph.nodes[n].previous != -1 &&
                                   count < static_cast<uint32_t>(kMaxWaypoints);
         n = pathGraph.nodes[n].previous) {
        unit->waypoints[count++] = pathGraph.nodes[n].position;
    }
    std::reverse(unit->waypoints.begin(), unit->waypoints.begin() + count);
    unit->waypointCount = count;
    UnlinkEndpoints(pathGraph);
    return goalPrevious != -1 ? 1 : 0;
}

}  // namespace kivo::game
