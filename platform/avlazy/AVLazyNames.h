// Included first by every file that includes the demultiplexer's and decoders' headers: their
// functions are reached through AVLazy.cpp, which loads the two libraries the first time one is
// called. Together they pull in about ninety further libraries, and binding those at every start
// cost more than half the start-up time of a run that never opens a media file (reading a
// comment, a headless run on an MPEG source, the usage text).
#pragma once

#define av_codec_get_id vr_lazy_av_codec_get_id
#define av_find_best_stream vr_lazy_av_find_best_stream
#define av_find_input_format vr_lazy_av_find_input_format
#define av_probe_input_format vr_lazy_av_probe_input_format
#define av_read_frame vr_lazy_av_read_frame
#define av_seek_frame vr_lazy_av_seek_frame
#define avformat_alloc_context vr_lazy_avformat_alloc_context
#define avformat_close_input vr_lazy_avformat_close_input
#define avformat_find_stream_info vr_lazy_avformat_find_stream_info
#define avformat_free_context vr_lazy_avformat_free_context
#define avformat_get_riff_video_tags vr_lazy_avformat_get_riff_video_tags
#define avformat_open_input vr_lazy_avformat_open_input
#define avio_alloc_context vr_lazy_avio_alloc_context
#define avio_context_free vr_lazy_avio_context_free

#define av_packet_alloc vr_lazy_av_packet_alloc
#define av_packet_free vr_lazy_av_packet_free
#define av_packet_unref vr_lazy_av_packet_unref
#define av_parser_close vr_lazy_av_parser_close
#define av_parser_init vr_lazy_av_parser_init
#define av_parser_parse2 vr_lazy_av_parser_parse2
#define avcodec_alloc_context3 vr_lazy_avcodec_alloc_context3
#define avcodec_descriptor_get vr_lazy_avcodec_descriptor_get
#define avcodec_find_best_pix_fmt_of_list vr_lazy_avcodec_find_best_pix_fmt_of_list
#define avcodec_find_decoder vr_lazy_avcodec_find_decoder
#define avcodec_find_encoder vr_lazy_avcodec_find_encoder
#define avcodec_find_encoder_by_name vr_lazy_avcodec_find_encoder_by_name
#define avcodec_flush_buffers vr_lazy_avcodec_flush_buffers
#define avcodec_free_context vr_lazy_avcodec_free_context
#define avcodec_open2 vr_lazy_avcodec_open2
#define avcodec_parameters_to_context vr_lazy_avcodec_parameters_to_context
#define avcodec_receive_frame vr_lazy_avcodec_receive_frame
#define avcodec_receive_packet vr_lazy_avcodec_receive_packet
#define avcodec_send_frame vr_lazy_avcodec_send_frame
#define avcodec_send_packet vr_lazy_avcodec_send_packet
