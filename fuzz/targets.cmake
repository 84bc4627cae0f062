# Every fuzz target, with the libraries its ordinary (replay) build links.
# Each needs a folder of seed inputs under corpus/, named as the target less
# its "_fuzz".
hv_fuzz_target(smbios_fuzz LIBS hv_facts)
hv_fuzz_target(raw_capture_fuzz LIBS hv_facts)
hv_fuzz_target(seed_reply_fuzz LIBS hv_upload)
hv_fuzz_target(receipt_fuzz LIBS hv_upload)
hv_fuzz_target(server_error_fuzz LIBS hv_upload)
hv_fuzz_target(upload_document_fuzz LIBS hv_server)
