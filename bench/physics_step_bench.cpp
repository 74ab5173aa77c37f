// 300 boxes (1 kg, 0.5 m) dropped in a 10 x 30 grid from 2 to 5 m fall 10 s
// onto a triangle-mesh floor (a 40 x 40 m grid of 800 triangles), stepped in
// frames of 1/60 s: once through a physics scene (simulate and fetch_results
// over the physics layer, so with its group filter, material callback and
// call checks), once by bare Bullet doing the same work: the same world
// classes, shapes, bodies and fixed 0.0125 s steps, the body values the
// scene's actors get (angular damping 0.05, friction 0.5, spin held under 5,
// several contact points a step), the box margin of the layer (0.04), the
// friction of every contact combined as the scene's default material does
// (the average of the two, not Bullet's product) and contacts on the floor's
// inner edges smoothed. Both worlds end in the same state: each benchmark
// reports its lowest box and the boxes still awake at the end. Setting up
// each world is outside the timing. The two falls run in turns, as the other
// ratio benches pair their sides. Target: the physics scene costs at most 1.2
// times bare Bullet: "scene_to_bullet" (and "ratio") in wall time,
// "cpu_ratio" in this thread's CPU time.

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench_ratio.h"
#include "bench_smoke.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_engine.h"
#include "core/physics/physics_scene.h"
#include "core/physics/physics_stream.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_cooking.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "platform/physics/physics_shape.h"

namespace phys = platform::phys;

namespace {

constexpr int kBoxes = 300;
constexpr int kFloorCells = 20;
constexpr float kFloorSize = 40.0f;
constexpr float kHalfBox = 0.25f;
constexpr double kFrame = 1.0 / 60.0;
constexpr double kSeconds = 10.0;
constexpr float kStep = 0.0125f;

struct Floor {
    std::vector<float> points;
    std::vector<int32_t> indices;

    Floor() {
        const float cell = kFloorSize / kFloorCells;
        for (int z = 0; z <= kFloorCells; ++z)
            for (int x = 0; x <= kFloorCells; ++x) {
                points.push_back(x * cell - kFloorSize / 2);
                points.push_back(0.0f);
                points.push_back(z * cell - kFloorSize / 2);
            }
        for (int z = 0; z < kFloorCells; ++z)
            for (int x = 0; x < kFloorCells; ++x) {
                const int32_t corner = z * (kFloorCells + 1) + x;
                for (int32_t index : {corner, corner + kFloorCells + 1, corner + 1, corner + 1,
                                      corner + kFloorCells + 1, corner + kFloorCells + 2})
                    indices.push_back(index);
            }
    }
    int32_t triangles() const { return static_cast<int32_t>(indices.size() / 3); }
};

const Floor& floor_mesh() {
    static const Floor floor;
    return floor;
}

btVector3 box_position(int i) {
    return btVector3((i % 10) * 1.0f - 4.5f, 2.0f + (i / 100) * 1.5f,
                     ((i / 10) % 10) * 1.0f - 4.5f + (i / 100) * 0.3f);
}

// The engine side: the engine, its SDK and one scene with the floor and the boxes.
struct EngineWorld {
    ObjectRepository repository;
    TimeSystem clocks;
    PhysicsEngine engine;
    std::unique_ptr<PhysicsScene> scene;
    std::vector<phys::Actor*> boxes;

    EngineWorld() {
        ObjectRepository::set_instance(&repository);
        TimeSystem::set_instance(&clocks);
        PhysicsEngine::set_instance(&engine);
        scene = std::make_unique<PhysicsScene>("bench");
        if (!scene->create()) return;
        const Floor& floor = floor_mesh();
        phys::TriangleMeshDesc mesh;
        mesh.num_vertices = static_cast<uint32_t>(floor.points.size() / 3);
        mesh.num_triangles = static_cast<uint32_t>(floor.triangles());
        mesh.point_stride_bytes = 12;
        mesh.triangle_stride_bytes = 12;
        mesh.points = floor.points.data();
        mesh.triangles = floor.indices.data();
        MemoryStream cooked;
        PhysicsStream writer(cooked);
        if (!phys::cook_triangle_mesh(mesh, writer)) return;
        cooked.set_position(0);
        PhysicsStream reader(cooked);
        phys::TriangleMesh* made = engine.sdk()->create_triangle_mesh(reader);
        if (!made) return;
        phys::TriangleMeshShapeDesc floor_shape;
        floor_shape.mesh_data = made;
        floor_shape.group = 7;
        phys::ActorDesc floor_actor;
        floor_actor.add_shape(floor_shape);
        floor_actor.group = 7;
        scene->sdk_scene()->create_actor(floor_actor);

        for (int i = 0; i < kBoxes; ++i) {
            phys::BoxShapeDesc shape;
            shape.dimensions = phys::Vec3{kHalfBox, kHalfBox, kHalfBox};
            shape.group = 4;
            phys::BodyDesc body;
            body.mass = 1.0f;
            phys::ActorDesc actor;
            actor.add_shape(shape);
            actor.body = &body;
            actor.group = 4;
            const btVector3 at = box_position(i);
            actor.global_pose.t = phys::Vec3{at.x(), at.y(), at.z()};
            boxes.push_back(scene->sdk_scene()->create_actor(actor));
        }
    }
    ~EngineWorld() {
        scene->release();
        scene.reset();
        engine.release();
        PhysicsEngine::set_instance(nullptr);
        TimeSystem::set_instance(nullptr);
        ObjectRepository::set_instance(nullptr);
    }
    bool ready() const { return scene->created() && boxes.size() == kBoxes && boxes.back(); }
    float lowest_box() const {
        float lowest = 1e9f;
        for (phys::Actor* box : boxes) lowest = std::min(lowest, box->get_global_position().y);
        return lowest;
    }
    int awake_boxes() const {
        int awake = 0;
        for (phys::Actor* box : boxes) awake += box->is_sleeping() ? 0 : 1;
        return awake;
    }
};

// A contact's side is part of the floor when its object's shape is the mesh:
// the wrapper itself stands for the one triangle touched.
bool on_mesh(const btCollisionObjectWrapper* wrapper) {
    return wrapper->getCollisionObject()->getCollisionShape()->getShapeType() ==
           TRIANGLE_MESH_SHAPE_PROXYTYPE;
}

// As the scene's contact callback: contacts on the floor's inner edges follow
// the triangles' faces, and friction and restitution are the average of the
// two bodies' values (the default material's combine mode).
bool combine_contact(btManifoldPoint& point, const btCollisionObjectWrapper* wrapper0, int part0, int index0,
                     const btCollisionObjectWrapper* wrapper1, int part1, int index1) {
    if (on_mesh(wrapper0)) btAdjustInternalEdgeContacts(point, wrapper0, wrapper1, part0, index0);
    if (on_mesh(wrapper1)) btAdjustInternalEdgeContacts(point, wrapper1, wrapper0, part1, index1);
    const btCollisionObject* body0 = wrapper0->getCollisionObject();
    const btCollisionObject* body1 = wrapper1->getCollisionObject();
    point.m_combinedFriction = 0.5f * (body0->getFriction() + body1->getFriction());
    point.m_combinedRestitution = 0.5f * (body0->getRestitution() + body1->getRestitution());
    return true;
}

// The engine's SDK holds every body's angular velocity under 5 after each step.
void clamp_spin(btDynamicsWorld* world, btScalar /*step*/) {
    const btScalar limit = 5.0f;
    for (int i = 0; i < world->getNumCollisionObjects(); ++i) {
        btRigidBody* body = btRigidBody::upcast(world->getCollisionObjectArray()[i]);
        if (!body || body->isStaticObject()) continue;
        const btVector3 spin = body->getAngularVelocity();
        const btScalar length = spin.length();
        if (length > limit) body->setAngularVelocity(spin * (limit / length));
    }
}

// The layer's world class steps a whole number of fixed steps: half a step of
// bias keeps Bullet's own division from losing one to rounding.
class SteppedWorld : public btSoftRigidDynamicsWorld {
public:
    using btSoftRigidDynamicsWorld::btSoftRigidDynamicsWorld;
    void step_fixed(int steps, btScalar step) {
        m_localTime = step * btScalar(0.5);
        stepSimulation(step * btScalar(steps), steps, step);
        m_localTime = 0;
    }
};

// The same world in bare Bullet.
struct BulletWorld {
    btSoftBodyRigidBodyCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    SteppedWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btTriangleIndexVertexArray floor_arrays;
    std::unique_ptr<btBvhTriangleMeshShape> floor_shape;
    btTriangleInfoMap floor_edges;
    ContactAddedCallback previous_callback = gContactAddedCallback;
    btBoxShape box_shape{btVector3(kHalfBox, kHalfBox, kHalfBox)};
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    double accumulator = 0.0;

    BulletWorld() {
        // As the layer's worlds: several contact points a step between
        // convex shapes and mesh triangles.
        configuration.setConvexConvexMultipointIterations(3, 3);
        world.setGravity(btVector3(0, -9.81f, 0));
        world.setInternalTickCallback(clamp_spin);
        const Floor& floor = floor_mesh();
        btIndexedMesh part;
        part.m_numTriangles = floor.triangles();
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(floor.indices.data());
        part.m_triangleIndexStride = 12;
        part.m_numVertices = static_cast<int>(floor.points.size() / 3);
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(floor.points.data());
        part.m_vertexStride = 12;
        floor_arrays.addIndexedMesh(part, PHY_INTEGER);
        floor_shape = std::make_unique<btBvhTriangleMeshShape>(&floor_arrays, true);
        btGenerateInternalEdgeInfo(floor_shape.get(), &floor_edges);
        gContactAddedCallback = combine_contact;
        add_body(floor_shape.get(), 0.0f, btVector3(0, 0, 0));
        // The layer's box margin: 0.04, or half the smallest half size when less.
        box_shape.setMargin(std::min(0.04f, 0.5f * kHalfBox));
        for (int i = 0; i < kBoxes; ++i) add_body(&box_shape, 1.0f, box_position(i));
    }
    ~BulletWorld() {
        for (auto& body : bodies) world.removeRigidBody(body.get());
        gContactAddedCallback = previous_callback;
    }
    void add_body(btCollisionShape* shape, float mass, const btVector3& at) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f) shape->calculateLocalInertia(mass, inertia);
        states.push_back(
            std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
        btRigidBody::btRigidBodyConstructionInfo info(mass, states.back().get(), shape, inertia);
        // The body values the scene's actors get by default.
        info.m_angularDamping = mass > 0.0f ? 0.05f : 0.0f;
        info.m_friction = 0.5f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        // Every body of the scene asks for the contact callback.
        bodies.back()->setCollisionFlags(bodies.back()->getCollisionFlags() |
                                         btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        world.addRigidBody(bodies.back().get());
    }
    // The scene's stepping: whole fixed steps of the accumulated time, at most four.
    void frame(double delta) {
        accumulator += delta;
        if (accumulator > 0.0625) accumulator = 0.0625;
        const int steps = static_cast<int>(accumulator / static_cast<double>(kStep));
        accumulator -= steps * static_cast<double>(kStep);
        if (steps > 0) world.step_fixed(steps, kStep);
    }
    float lowest_box() const {
        float lowest = 1e9f;
        for (size_t i = 1; i < bodies.size(); ++i)
            lowest = std::min(lowest, bodies[i]->getWorldTransform().getOrigin().y());
        return lowest;
    }
    int awake_boxes() const {
        int awake = 0;
        for (size_t i = 1; i < bodies.size(); ++i) awake += bodies[i]->isActive() ? 1 : 0;
        return awake;
    }
};

// Each iteration builds both worlds (outside the timing) and lets the boxes
// fall once in each, the side that falls first swapping every iteration, so
// that a change of the machine's load falls on both sides alike.
void BM_PhysicsSceneAgainstBareBullet(benchmark::State& state) {
    PairedTimer timer;
    for (auto _ : state) {
        auto scene_world = std::make_unique<EngineWorld>();
        if (!scene_world->ready()) {
            state.SkipWithError("the physics scene could not be built");
            break;
        }
        auto bullet_world = std::make_unique<BulletWorld>();
        const CurrentTime frame(kFrame);
        timer.turn(
            1,
            [&] {
                for (double t = 0.0; t < kSeconds; t += kFrame) {
                    scene_world->scene->simulate(frame);
                    scene_world->scene->fetch_results();
                }
                return true;
            },
            1,
            [&] {
                for (double t = 0.0; t < kSeconds; t += kFrame) bullet_world->frame(kFrame);
                return true;
            });
        state.counters["lowest_box_y"] = scene_world->lowest_box();
        state.counters["awake_boxes"] = scene_world->awake_boxes();
        state.counters["bullet_lowest_box_y"] = bullet_world->lowest_box();
        state.counters["bullet_awake_boxes"] = bullet_world->awake_boxes();
        bullet_world.reset();
        scene_world.reset();
    }
    timer.report(state);
    // The fall's times in milliseconds, and the ratio under its old name.
    if (timer.engine().calls > 0 && timer.baseline().calls > 0) {
        state.counters["scene_ms"] =
            timer.engine().wall_seconds * 1e3 / static_cast<double>(timer.engine().calls);
        state.counters["bullet_ms"] =
            timer.baseline().wall_seconds * 1e3 / static_cast<double>(timer.baseline().calls);
        state.counters["scene_to_bullet"] = state.counters["ratio"];
    }
}
// Six falls of each side, three going first; one in the tests' smoke run.
BENCHMARK(BM_PhysicsSceneAgainstBareBullet)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_smoke_run() ? 1 : 6);

}  // namespace
