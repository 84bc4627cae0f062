/*
 * Draws the rasterised scenes into the context's framebuffer. create_scene_pipeline turns a
 * scene's table entry into a pipeline, scene_draw gathers that pipeline with the scene's buffers
 * and instance ranges, and render_frame passes a recording step over the result to
 * render_timed_frame. The vertex layout of the pipeline and the buffer list of the draw come from
 * separate switches that have to agree on binding numbers and record sizes. A SceneDraw holds raw
 * handles, so the context and the pipeline must outlive it.
 */
#include "bench/fps/raster_scenes.h"

#include "bench/fps/frame_timing.h"
#include "bench/fps/timed_frame.h"
#include "shaders/scene_cubes.h"
#include "shaders/scene_effects.h"

namespace hv {
namespace {

struct VertexInput {
  std::vector<VkVertexInputBindingDescription> bindings;
  std::vector<VkVertexInputAttributeDescription> attributes;
};

VertexInput vertex_input(RasterScene scene) {
  switch (scene) {
    case RasterScene::Instancing:
    case RasterScene::Lighting:
      // Binding 0 steps per vertex through two three-float vectors, 2 x 12 = 24 bytes; binding 1
      // steps per instance through five four-float vectors, 5 x 16 = 80 bytes. scene_draw lists
      // the cube mesh first and the instances second to match.
      return {{{0, 24, VK_VERTEX_INPUT_RATE_VERTEX}, {1, 80, VK_VERTEX_INPUT_RATE_INSTANCE}},
              {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
               {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
               {2, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
               {3, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 16},
               {4, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 32},
               {5, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 48},
               {6, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 64}}};
    case RasterScene::Overdraw:
      // No buffers are bound for this scene, so its vertex shader gets no attributes.
      return {};
    case RasterScene::Particles:
      // Two four-float vectors make the 32-byte record; it advances per instance, so the six
      // vertices of a particle see the same record.
      return {{{0, 32, VK_VERTEX_INPUT_RATE_INSTANCE}},
              {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16}}};
  }
  return {};
}

VkPipelineColorBlendAttachmentState blend_state(Blend blend) {
  VkPipelineColorBlendAttachmentState s{};
  s.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  if (blend == Blend::Off) return s;
  s.blendEnable = VK_TRUE;
  s.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
  s.colorBlendOp = VK_BLEND_OP_ADD;
  s.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  s.alphaBlendOp = VK_BLEND_OP_ADD;
  // Source colour 0.8 at alpha 0.25 over 0.4 gives 0.8 x 0.25 + 0.4 x 0.75 = 0.5 here and 0.2 +
  // 0.4 = 0.6 in the additive branch. The first depends on draw order; the second does not, apart
  // from clamping.
  if (blend == Blend::Alpha) {
    s.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    s.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  } else {
    s.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
    s.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  }
  return s;
}

std::span<const uint32_t> module_words(RasterScene scene) {
  return scene == RasterScene::Instancing || scene == RasterScene::Lighting ? shaders::scene_cubes()
                                                                            : shaders::scene_effects();
}

void record_scene(const SceneContext& ctx, const SceneDraw& draw, VkCommandBuffer cmd) {
  const vk::DeviceFunctions& f = ctx.device.fns;
  // Indexed by attachment: 0 is colour, 1 is depth. Depth starts at 1, the far end, so that the
  // less-than test of the depth scenes passes for the first surface drawn.
  VkClearValue clears[2]{};
  clears[0].color = {{0.02f, 0.03f, 0.05f, 1.0f}};
  clears[1].depthStencil = {1.0f, 0};
  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = ctx.render_pass.get();
  begin.framebuffer = ctx.framebuffer.get();
  begin.renderArea = {{0, 0}, {ctx.width, ctx.height}};
  begin.clearValueCount = 2;
  begin.pClearValues = clears;
  f.vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
  f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, draw.pipeline);
  // The pipeline declares viewport and scissor dynamic, so both must be set before the draws.
  const VkViewport viewport{0, 0, static_cast<float>(ctx.width), static_cast<float>(ctx.height), 0, 1};
  f.vkCmdSetViewport(cmd, 0, 1, &viewport);
  const VkRect2D scissor{{0, 0}, {ctx.width, ctx.height}};
  f.vkCmdSetScissor(cmd, 0, 1, &scissor);
  // Vulkan does not allow a bind of zero buffers, which Overdraw would otherwise ask for.
  if (!draw.vertex_buffers.empty()) {
    const std::vector<VkDeviceSize> offsets(draw.vertex_buffers.size(), 0);
    f.vkCmdBindVertexBuffers(cmd, 0, static_cast<uint32_t>(draw.vertex_buffers.size()), draw.vertex_buffers.data(),
                             offsets.data());
  }
  f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, ctx.pipeline_layout.get(), 0, 1, &ctx.descriptor_set,
                            0, nullptr);
  // first_instance also offsets the per-instance attributes: a range starting at 256 reads 80-byte
  // records from byte 256 x 80 = 20480 on.
  for (const DrawRange& d : draw.draws) f.vkCmdDraw(cmd, draw.vertex_count, d.instance_count, 0, d.first_instance);
  f.vkCmdEndRenderPass(cmd);
}

}  // namespace

std::optional<vk::DeviceHandle<VkPipeline>> create_scene_pipeline(const SceneContext& ctx, RasterScene scene) {
  const RasterSceneSpec& spec = spec_of(scene);
  // Needed only until the pipeline exists; it is released on return.
  auto module = vk::create_shader_module(ctx.device, std::as_bytes(module_words(scene)));
  if (!module) return std::nullopt;

  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = module->get();
  stages[0].pName = spec.vertex_entry;
  stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = module->get();
  stages[1].pName = spec.fragment_entry;

  // Kept in a local because the create info below stores pointers into its vectors.
  const VertexInput input = vertex_input(scene);
  VkPipelineVertexInputStateCreateInfo vertex{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vertex.vertexBindingDescriptionCount = static_cast<uint32_t>(input.bindings.size());
  vertex.pVertexBindingDescriptions = input.bindings.data();
  vertex.vertexAttributeDescriptionCount = static_cast<uint32_t>(input.attributes.size());
  vertex.pVertexAttributeDescriptions = input.attributes.data();

  VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  assembly.primitiveRestartEnable = VK_FALSE;

  // Counts without arrays: the values come from record_scene, which keeps the target size out of
  // the pipeline.
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;

  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  // Both faces are drawn, so the winding set below does not decide what is visible.
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.lineWidth = 1.0f;

  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

  VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  // Without depth, layers do not hide one another, so the blended scenes keep the fragments of
  // covered layers too.
  depth.depthTestEnable = spec.depth ? VK_TRUE : VK_FALSE;
  depth.depthWriteEnable = spec.depth ? VK_TRUE : VK_FALSE;
  depth.depthCompareOp = spec.depth ? VK_COMPARE_OP_LESS : VK_COMPARE_OP_ALWAYS;

  const VkPipelineColorBlendAttachmentState attachment = blend_state(spec.blend);
  VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blend.attachmentCount = 1;
  blend.pAttachments = &attachment;

  const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = 2;
  dynamic.pDynamicStates = dynamic_states;

  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &vertex;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = ctx.pipeline_layout.get();
  info.renderPass = ctx.render_pass.get();
  info.subpass = 0;
  VkPipeline pipeline = VK_NULL_HANDLE;
  if (ctx.device.fns.vkCreateGraphicsPipelines(ctx.device.get(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) !=
      VK_SUCCESS) {
    return std::nullopt;
  }
  return vk::DeviceHandle<VkPipeline>(ctx.device.get(), pipeline, ctx.device.fns.vkDestroyPipeline);
}

SceneDraw scene_draw(const SceneContext& ctx, RasterScene scene, VkPipeline pipeline) {
  const RasterSceneSpec& spec = spec_of(scene);
  SceneDraw draw;
  draw.name = name_of(scene).name;
  draw.pipeline = pipeline;
  // Carried for the caller, who puts it in the uniform block before render_frame; record_scene
  // does not read it.
  draw.view_proj = scene_view_proj(spec.eye, ctx.width, ctx.height);
  draw.vertex_count = spec.vertices;
  draw.draw_calls = spec.draw_calls;
  switch (scene) {
    case RasterScene::Instancing:
      draw.vertex_buffers = {ctx.cube_mesh.get(), ctx.instancing_instances.get()};
      draw.instance_count = ctx.instancing_count;
      break;
    case RasterScene::Overdraw:
      draw.instance_count = kOverdrawLayers;
      break;
    case RasterScene::Lighting:
      draw.vertex_buffers = {ctx.cube_mesh.get(), ctx.lighting_instances.get()};
      draw.instance_count = ctx.lighting_count;
      break;
    case RasterScene::Particles:
      draw.vertex_buffers = {ctx.particle_instances.get()};
      draw.instance_count = ctx.particle_count;
      break;
  }
  // Comes after the switch, which sets the instance count being split.
  draw.draws = split_draws(draw.instance_count, draw.draw_calls);
  return draw;
}

std::optional<double> render_frame(const SceneContext& ctx, std::optional<Presenter>& presenter,
                                   const SceneDraw& draw) {
  // Taken before recording, so the CPU cost of building the command buffer counts towards the
  // frame time.
  const double start = now_seconds();
  // The layout and the last write describe the colour image as record_scene leaves it, and have to
  // change together with the render pass. Waiting for the swapchain image at colour output lets
  // vertex work start before that image is available. The step captures by reference, so it is
  // valid only during this call.
  const FrameWork work{
      .record = [&](VkCommandBuffer cmd) { record_scene(ctx, draw, cmd); },
      .image = ctx.colour.get(),
      .layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
      .written_by = {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT},
      .acquire_wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
      .stop_line = "FPS presentation stopped; the remaining frames render off screen",
  };
  return render_timed_frame(ctx, presenter, work, start);
}

}  // namespace hv
